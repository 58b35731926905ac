#include "imageio/ImageFile.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>
#include <vector>

#include <unistd.h>
#include <opencv2/imgcodecs.hpp>

#include "imageio/CodecsModule.h"
#include "imageio/PngCodec.h"

namespace {

namespace fs = std::filesystem;

std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The whole file into `bytes`, or the reason it cannot be read.
Status readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (path.empty() || status.type() == fs::file_type::not_found)
        return {StatusCode::FileMissing, "no such file: " + path};
    if (ec) return {StatusCode::Unreadable, path + ": " + ec.message()};
    if (status.type() != fs::file_type::regular)
        return {StatusCode::Unreadable, "not a regular file: " + path};
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {StatusCode::Unreadable, path + ": " + std::strerror(errno)};
    const std::streamoff size = in.tellg();
    if (size <= 0) return {StatusCode::Damaged, "empty file: " + path};
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!in) return {StatusCode::Unreadable, "read error: " + path};
    return {};
}

}  // namespace

Status readImageFile(const std::string& path, bool colour, cv::Mat& image) {
    try {
        std::vector<std::uint8_t> bytes;
        if (Status read = readWholeFile(path, bytes); !read.ok()) return read;
        cv::Mat decoded;
        if (isPng(bytes.data(), bytes.size())) {
            decoded = decodePng(bytes.data(), bytes.size(), colour);
            if (decoded.empty())
                return {StatusCode::Damaged, "damaged, truncated or oversized PNG: " + path};
        } else {
            if (!codecs_module::available())
                return {StatusCode::Unsupported,
                        "not a PNG file, and other formats need the codecs module "
                        "libquillfen-codecs.so beside the program: " + path};
            // Pixels as stored: an orientation tag must not turn a photo
            // against the trimap painted for it.
            const int flags =
                (colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE) | cv::IMREAD_IGNORE_ORIENTATION;
            decoded = codecs_module::decode(bytes, flags);
            if (decoded.empty())
                return {StatusCode::Damaged, "not an image file, or a damaged one: " + path};
        }
        if (decoded.depth() != CV_8U || decoded.channels() != (colour ? 3 : 1))
            return {StatusCode::Unsupported, "unexpected pixel layout: " + path};
        image = decoded;
        return {};
    } catch (const std::bad_alloc&) {
        return {StatusCode::OutOfMemory, "not enough memory to read " + path};
    } catch (const std::exception& e) {
        // An OpenCV failure inside the codecs.
        return {StatusCode::Damaged, path + ": " + e.what()};
    }
}

Status writeFileAtomically(const std::string& path, const void* data, std::size_t size) {
    const fs::path target(path);
    if (target.filename().empty()) return {StatusCode::WriteFailed, "not a file name: " + path};
    fs::path temp = target;
    temp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return {StatusCode::WriteFailed, path + ": " + std::strerror(errno)};
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.flush();
        if (!out) {
            const std::string reason = path + ": " + std::strerror(errno);
            out.close();
            std::error_code ec;
            fs::remove(temp, ec);
            return {StatusCode::WriteFailed, reason};
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        const std::string reason = path + ": " + ec.message();
        fs::remove(temp, ec);
        return {StatusCode::WriteFailed, reason};
    }
    return {};
}

Status writeImageFile(const std::string& path, const cv::Mat& image) {
    if (image.empty()) return {StatusCode::NothingToDo, "no image to save"};
    const std::string extension = fs::path(path).extension().string();
    if (extension.empty())
        return {StatusCode::Unsupported, "no file extension to choose the format: " + path};
    std::vector<std::uint8_t> encoded;
    try {
        const bool ours = lowerCase(extension) == ".png" && image.depth() == CV_8U &&
                          (image.channels() == 1 || image.channels() == 3);
        if (ours) {
            if (!encodePng(image, encoded))
                return {StatusCode::WriteFailed, "cannot encode PNG: " + path};
        } else if (!codecs_module::available()) {
            return {StatusCode::Unsupported,
                    "formats other than PNG need the codecs module libquillfen-codecs.so "
                    "beside the program: " + path};
        } else if (!codecs_module::encode(extension, image, encoded)) {
            return {StatusCode::Unsupported, "no image format for the extension " + extension};
        }
    } catch (const std::bad_alloc&) {
        return {StatusCode::OutOfMemory, "not enough memory to encode " + path};
    } catch (const std::exception& e) {
        return {StatusCode::Unsupported, path + ": " + e.what()};
    }
    return writeFileAtomically(path, encoded.data(), encoded.size());
}
