#include "tests/support/TestSupport.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <opencv2/imgcodecs.hpp>

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillfen_test_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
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
            if (t == 0 || t == 255) continue;
            sum += std::abs(alpha.at<std::uint8_t>(y, x) - truth.at<std::uint8_t>(y, x)) / 255.0;
        }
    return sum;
}

ProcessResult runQuillfen(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {"", -1};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> argv;
        // The program name is given plainly: the batch switches are searched
        // in the whole command line, so a build path holding "-t" would
        // otherwise change what the program reads.
        std::string binary = QUILLFEN_BINARY, name = "quillfen";
        argv.push_back(name.data());
        std::vector<std::string> copies = arguments;
        for (auto& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string output;
    std::array<char, 4096> chunk;
    ssize_t got;
    while ((got = ::read(pipeFds[0], chunk.data(), chunk.size())) > 0)
        output.append(chunk.data(), got);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}
