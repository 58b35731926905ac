#pragma once

#include <cstdint>
#include <filesystem>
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

// Runs the quillfen binary, named plainly "quillfen", with arguments (each
// passed as given), returning its standard output and exit status.
struct ProcessResult {
    std::string output;
    int exitStatus;
};
ProcessResult runQuillfen(const std::vector<std::string>& arguments);
