#include "engine/ImageFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include <unistd.h>
#include <opencv2/imgcodecs.hpp>

cv::Mat readImageFile(const std::string& path, bool colour) {
    try {
        std::error_code ec;
        if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return {};
        // Pixels as stored: an orientation tag must not turn a photo against
        // the trimap painted for it.
        const int flags =
            (colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE) | cv::IMREAD_IGNORE_ORIENTATION;
        cv::Mat image = cv::imread(path, flags);
        if (image.empty() || image.depth() != CV_8U || image.channels() != (colour ? 3 : 1))
            return {};
        return image;
    } catch (const cv::Exception&) {
        return {};
    }
}

bool writeFileAtomically(const std::string& path, const void* data, std::size_t size) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    if (target.filename().empty()) return false;
    fs::path temp = target;
    temp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

bool writeImageFile(const std::string& path, const cv::Mat& image) {
    if (image.empty()) return false;
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension.empty()) return false;
    std::vector<std::uint8_t> encoded;
    try {
        if (!cv::imencode(extension, image, encoded)) return false;
    } catch (const cv::Exception&) {
        return false;
    }
    return writeFileAtomically(path, encoded.data(), encoded.size());
}
