/*
 * Test helpers: a temporary folder that removes itself, image and byte-file I/O, a pixel error
 * measure, a synthetic scene, a process runner, header-only image files and a peak-memory probe.
 * runQuillfen forwards to runQuillfenAt with the build's QUILLFEN_BINARY path. The runner forks a
 * child whose standard output and error go through two pipes; the parent drains both pipes to end
 * of file and then reaps the child. headerOnlyImage assembles each format from the local big- and
 * little-endian writers. Its PNG files go through appendPngChunk, which appends the CRC-32 of each
 * chunk.
 */
#include "tests/support/TestSupport.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <opencv2/imgcodecs.hpp>

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the pattern must
    // sit in writable storage, which std::string::data() gives since C++17.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillfen_test_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(m_path, ec);
}

std::string writeImage(const TempDir& dir, const std::string& name, const cv::Mat& image) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(cv::imwrite(path, image)) << path;
    return path;
}

std::vector<std::uint8_t> matBytes(const cv::Mat& image) {
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < image.rows; ++y)
        bytes.insert(bytes.end(), image.ptr(y), image.ptr(y) + image.cols * image.elemSize());
    return bytes;
}

double sadOverUnknown(const cv::Mat& alpha, const cv::Mat& truth, const cv::Mat& trimap) {
    double sum = 0;
    for (int y = 0; y < alpha.rows; ++y)
        for (int x = 0; x < alpha.cols; ++x) {
            const int t = trimap.at<std::uint8_t>(y, x);
            // Counts only unknown pixels: a pixel whose alpha is off by 255 adds 1. alpha and
            // truth are read as single-channel 8-bit images of the trimap's size.
            if (t == 0 || t == 255) continue;
            sum += std::abs(alpha.at<std::uint8_t>(y, x) - truth.at<std::uint8_t>(y, x)) / 255.0;
        }
    return sum;
}

UnseenColourPatch unseenColourPatch() {
    const int w = 80, h = 60;
    // Colours are in OpenCV's BGR order; patch lies within 8 levels of dark in every channel.
    const cv::Vec3b green(40, 100, 50), dark(70, 45, 40), patch(78, 53, 48), grey(150, 150, 150);
    UnseenColourPatch scene{cv::Mat(h, w, CV_8UC3), cv::Mat(h, w, CV_8UC1, cv::Scalar(128)),
                            cv::Rect(24, 15, 32, 30)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Columns from 56 on are grey, so the unknown band x = 16..59 ends in 4 grey columns.
            // The patch covers x = 24..55 and y = 15..44, entirely inside the unknown band. The
            // rest of the background alternates two rows of green with two rows of dark.
            scene.image.at<cv::Vec3b>(y, x) = x >= 56                        ? grey
                                              : scene.patch.contains({x, y}) ? patch
                                              : y % 4 < 2                    ? green
                                                                             : dark;
            // Apart from these two bands, the trimap keeps its initial 128 (unknown).
            if (x < 16) scene.trimap.at<std::uint8_t>(y, x) = 0;
            if (x >= 60) scene.trimap.at<std::uint8_t>(y, x) = 255;
        }
    return scene;
}

namespace {

// Everything readable from a descriptor, which is then closed.
std::string drain(int fd) {
    std::string text;
    std::array<char, 4096> chunk;
    ssize_t got;
    while ((got = ::read(fd, chunk.data(), chunk.size())) > 0) text.append(chunk.data(), got);
    ::close(fd);
    return text;
}

}  // namespace

ProcessResult runQuillfen(const std::vector<std::string>& arguments, int user) {
    return runQuillfenAt(QUILLFEN_BINARY, arguments, user);
}

ProcessResult runQuillfenAt(const std::string& program, const std::vector<std::string>& arguments,
                            int user) {
    int outFds[2], errFds[2];
    // An exit status of -1 with empty text means a pipe could not be made.
    if (::pipe(outFds) != 0) return {"", -1, ""};
    if (::pipe(errFds) != 0) return {"", -1, ""};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFds[1], STDOUT_FILENO);
        ::dup2(errFds[1], STDERR_FILENO);
        // After dup2, the original descriptors are closed, so the program holds only its standard
        // streams as pipe ends and the drains can reach end of file when it exits.
        for (const int fd : {outFds[0], outFds[1], errFds[0], errFds[1]}) ::close(fd);
        // Supplementary groups are dropped and the group is set before the user, because after
        // setuid to an ordinary user, setgid would fail. The user id also serves as the group id,
        // and exit status 126 signals that the switch failed.
        if (user >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(user)) != 0 ||
                          ::setuid(static_cast<uid_t>(user)) != 0))
            ::_exit(126);
        std::vector<char*> argv;
        // The program name is given plainly: the batch switches are searched
        // in the whole command line, so a build path holding "-t" would
        // otherwise change what the program reads.
        std::string binary = program, name = "quillfen";
        // argv[0] is always "quillfen"; the real path is passed to execv alone.
        argv.push_back(name.data());
        // Copies give the mutable char pointers execv's argv takes; they live until the exec.
        std::vector<std::string> copies = arguments;
        for (auto& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outFds[1]);
    ::close(errFds[1]);
    // The program writes a line or two: reading one pipe, then the other,
    // cannot fill either.
    const std::string output = drain(outFds[0]);
    const std::string errors = drain(errFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status is -1 when the child did not exit normally, for example when a signal killed
    // it.
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1, errors};
}

int ordinaryUserForTests() {
    if (::geteuid() != 0) return -1;
    const struct passwd* nobody = ::getpwnam("nobody");
    // Falls back to a fixed id when the password database has no "nobody" entry.
    return nobody ? static_cast<int>(nobody->pw_uid) : 65534;
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields an empty range, and so an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
}

namespace {

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    // Most significant byte first: writing 0x0102 with 2 bytes gives 01 02; putLittleEndian gives
    // 02 01.
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putText(std::vector<std::uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// The CRC-32 of PNG chunks (polynomial 0xedb88320), bit by bit.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    // Reflected CRC-32 with an all-ones start and final inversion. 0u - (crc & 1u) is all ones
    // when the low bit is set, so the polynomial is XORed only then.
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

}  // namespace

void appendPngChunk(std::vector<std::uint8_t>& png, const char* type,
                    const std::vector<std::uint8_t>& data, std::uint32_t declaredLength) {
    // The length field is written as declaredLength rather than the data size, so tests can build
    // chunks that misstate their length. The CRC covers the type and data but not the length, as
    // PNG requires.
    putBigEndian(png, declaredLength, 4);
    const std::size_t start = png.size();
    putText(png, type);
    png.insert(png.end(), data.begin(), data.end());
    putBigEndian(png, crc32(png.data() + start, png.size() - start), 4);
}

std::vector<std::uint8_t> headerOnlyImage(const std::string& extension, std::uint32_t width,
                                          std::uint32_t height) {
    std::vector<std::uint8_t> out;
    if (extension == ".png") {
        putText(out, "\x89PNG\r\n\x1a\n");
        std::vector<std::uint8_t> header;
        putBigEndian(header, width, 4);
        putBigEndian(header, height, 4);
        // The 13 header bytes are 4 for width, 4 for height, then five single-byte fields.
        header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, not interlaced
        appendPngChunk(out, "IHDR", header, 13);
        appendPngChunk(out, "IDAT", {}, 0);  // where the header ends
    } else if (extension == ".jpg") {
        // Segment length 11 counts 2 length bytes, 1 precision byte, 2 bytes each for height and
        // width, 1 component-count byte and 3 bytes for the one component. The 2-byte fields keep
        // only the low 16 bits of width and height.
        out = {0xff, 0xd8, 0xff, 0xc0, 0, 11, 8};  // start of image, baseline frame
        putBigEndian(out, height, 2);
        putBigEndian(out, width, 2);
        out.insert(out.end(), {1, 1, 0x11, 0, 0xff, 0xd9});  // one component; end of image
    } else if (extension == ".bmp") {
        putText(out, "BM");
        putLittleEndian(out, 54, 4);  // file size: the headers alone
        putLittleEndian(out, 0, 4);
        putLittleEndian(out, 54, 4);  // pixel data offset
        putLittleEndian(out, 40, 4);  // info header size
        putLittleEndian(out, width, 4);
        putLittleEndian(out, height, 4);
        putLittleEndian(out, 1, 2);   // planes
        putLittleEndian(out, 24, 2);  // bits per pixel
        // Six zero fields complete the 40-byte info header, 16 + 2 + 2 + 6 x 4, giving 14 + 40 =
        // 54 bytes in all.
        for (int i = 0; i < 6; ++i)
            putLittleEndian(out, 0, 4);
    } else if (extension == ".tif") {
        // The little-endian byte order mark and the magic number 42, whose high byte is the pushed
        // 0.
        putText(out, "II*");
        out.push_back(0);
        putLittleEndian(out, 8, 4);  // first directory
        putLittleEndian(out, 2, 2);  // two entries: width and length, as LONGs
        for (const auto& [tag, value] : {std::pair{256u, width}, std::pair{257u, height}}) {
            putLittleEndian(out, tag, 2);
            // Field type 4 (LONG), count 1, and then the value itself.
            putLittleEndian(out, 4, 2);
            putLittleEndian(out, 1, 4);
            putLittleEndian(out, value, 4);
        }
        putLittleEndian(out, 0, 4);  // no next directory
    } else if (extension == ".webp") {
        putText(out, "RIFF");
        // The RIFF size, 22, counts "WEBP" (4), "VP8X" (4), the chunk size (4) and its 10-byte
        // payload.
        putLittleEndian(out, 22, 4);
        putText(out, "WEBPVP8X");
        putLittleEndian(out, 10, 4);
        putLittleEndian(out, 0, 4);  // no optional features
        // VP8X stores the canvas size minus one in 24 bits, so a width or height of 0 wraps
        // around.
        putLittleEndian(out, width - 1, 3);
        putLittleEndian(out, height - 1, 3);
    } else if (extension == ".ppm") {
        putText(out, "P6\n# header only\n" + std::to_string(width) + " " + std::to_string(height) +
                         "\n255\n");
    } else {
        // An unknown extension fails the test and returns empty bytes.
        ADD_FAILURE() << "no header for " << extension;
    }
    return out;
}

long peakMemoryGrowthKb(const std::function<void()>& work) {
    auto statusField = [](const char* field) -> long {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
        return -1;
    };
    {
        // On Linux, writing 5 to clear_refs resets the peak resident size, VmHWM, to the current
        // size. The block closes the file before the measurement starts.
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        if (!reset.flush()) return -1;
    }
    const long before = statusField("VmRSS:");
    work();
    const long peak = statusField("VmHWM:");
    // Growth is the peak during the work minus the resident size read just after the reset.
    return before < 0 || peak < 0 ? -1 : peak - before;
}
