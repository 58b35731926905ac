/*
 * Reads and writes image files for the engine. Reading loads the whole file into memory, sends PNG
 * data to the PNG codec and anything else to codecs_module, then accepts only an 8-bit result with
 * the channel count asked for. Writing encodes in memory first, through the PNG codec where it can
 * and codecs_module otherwise. It then hands the bytes to writeFileAtomically, so a failed encode
 * never touches the disk.
 */
#include "engine/ImageFile.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include <unistd.h>
#include <opencv2/imgcodecs.hpp>

#include "engine/CodecsModule.h"
#include "engine/PngCodec.h"

namespace {

// The whole file, or nothing when it cannot be read completely.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    // Opened at the end so tellg() gives the file size. An empty file is refused, and so is a
    // short read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= 0) return false;
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    return static_cast<bool>(in);
}

}  // namespace

cv::Mat readImageFile(const std::string& path, bool colour) {
    try {
        std::error_code ec;
        if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return {};
        std::vector<std::uint8_t> bytes;
        if (!readWholeFile(path, bytes)) return {};
        cv::Mat image;
        if (isPng(bytes.data(), bytes.size())) {
            image = decodePng(bytes.data(), bytes.size(), colour);
        } else {
            // Pixels as stored: an orientation tag must not turn a photo
            // against the trimap painted for it.
            const int flags =
                (colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE) | cv::IMREAD_IGNORE_ORIENTATION;
            image = codecs_module::decode(bytes, flags);
        }
        // Either decoder may return another depth or channel count; those are refused, so a
        // returned image is always CV_8UC3 or CV_8UC1 as asked.
        if (image.empty() || image.depth() != CV_8U || image.channels() != (colour ? 3 : 1))
            return {};
        return image;
    } catch (const std::exception&) {
        // A failed allocation or an OpenCV failure: not an image we can read.
        return {};
    }
}

bool writeFileAtomically(const std::string& path, const void* data, std::size_t size) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    if (target.filename().empty()) return false;
    fs::path temp = target;
    // For example, "out/a.png" is first written as "out/a.png.tmp<pid>", beside the target so the
    // rename stays within one folder.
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
        std::string lower = extension;
        // Lower-cased only to choose the encoder; codecs_module still gets the extension as
        // written.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool ours = lower == ".png" && image.depth() == CV_8U &&
                          (image.channels() == 1 || image.channels() == 3);
        const bool ok =
            ours ? encodePng(image, encoded) : codecs_module::encode(extension, image, encoded);
        if (!ok) return false;
    } catch (const std::exception&) {
        return false;
    }
    return writeFileAtomically(path, encoded.data(), encoded.size());
}
