#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// A fresh, empty folder (its name holds no batch switch such as "-t") under the system's temporary
// folder, removed with everything in it when the object goes out of scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

  private:
    std::filesystem::path m_path;
};

// Writes an image with cv::imwrite and returns the path; fails the test when
// it cannot be written.
std::string writeImage(const TempDir& dir, const std::string& name, const cv::Mat& image);

// Bytes of a Mat's pixels, rows packed.
std::vector<std::uint8_t> matBytes(const cv::Mat& image);

// Sum of |a - b| / 255 over the pixels where `trimap` is neither 0 nor 255.
double sadOverUnknown(const cv::Mat& alpha, const cv::Mat& truth, const cv::Mat& trimap);

// An 80 x 60 picture whose foreground reaches into the unknown band as a
// patch of a colour a few levels from one of the background's and far from
// the known foreground's: nearest samples call the patch background.
struct UnseenColourPatch {
    cv::Mat image, trimap;  // known background x < 16, known foreground x >= 60
    cv::Rect patch;         // foreground, wholly unknown
};
UnseenColourPatch unseenColourPatch();

// Runs the quillfen binary, named plainly "quillfen", with arguments (each
// passed as given), returning its standard output, its standard error and
// its exit status. With `user`, the program runs as that user (the caller
// must be root).
struct ProcessResult {
    std::string output;
    int exitStatus;
    std::string errors;
};
ProcessResult runQuillfen(const std::vector<std::string>& arguments, int user = -1);
// The same with another copy of the program, at `binary`.
ProcessResult runQuillfenAt(const std::string& binary, const std::vector<std::string>& arguments,
                            int user = -1);

// The user id of "nobody", to run as an ordinary user, or -1 when this
// process is not root (it cannot take another user's identity).
int ordinaryUserForTests();

// The whole file, or nothing when it cannot be read.
std::vector<std::uint8_t> readBytes(const std::string& path);
// Writes the bytes as the whole file; fails the test when it cannot.
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The header of an image file in the format of `extension` (".png", ".jpg",
// ".bmp", ".tif", ".webp", ".ppm") declaring width x height (at most 65535
// for ".jpg"), followed by no pixel data: decoding it can only fail.
std::vector<std::uint8_t> headerOnlyImage(const std::string& extension, std::uint32_t width,
                                          std::uint32_t height);

// How much the process's peak resident memory grows while `work` runs, in
// kB; -1 when the peak cannot be reset (/proc/self/clear_refs).
long peakMemoryGrowthKb(const std::function<void()>& work);

// Appends a PNG chunk of the type and data whose length field says
// `declaredLength` (the data's size for an honest chunk), with its CRC.
void appendPngChunk(std::vector<std::uint8_t>& png, const char* type,
                    const std::vector<std::uint8_t>& data, std::uint32_t declaredLength);
