#include "imageio/ImageFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <opencv2/imgcodecs.hpp>

#include "imageio/CodecsModule.h"
#include "imageio/ExifOrientation.h"
#include "imageio/IccProfile.h"
#include "imageio/ImageHeader.h"
#include "imageio/MappedFile.h"
#include "imageio/OutOfMemory.h"
#include "imageio/PngCodec.h"

namespace {

namespace fs = std::filesystem;

std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The lowest memory limit on the process's control group (version 2) and
// its ancestors, plus the swap it may use, or nothing when none is set or
// none can be read.
std::optional<std::uint64_t> controlGroupLimit(std::uint64_t machineSwap) {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        if (line.rfind("0::", 0) != 0) continue;
        const fs::path root("/sys/fs/cgroup");
        auto read = [](const fs::path& file) -> std::optional<std::uint64_t> {
            std::ifstream in(file);
            std::uint64_t value = 0;
            if (in >> value) return value;
            return std::nullopt;  // "max", or no such file
        };
        std::optional<std::uint64_t> lowest;
        for (fs::path group = root / fs::path(line.substr(3)).relative_path();;
             group = group.parent_path()) {
            if (const auto memory = read(group / "memory.max")) {
                const std::uint64_t swap =
                    std::min(read(group / "memory.swap.max").value_or(machineSwap), machineSwap);
                lowest = std::min(lowest.value_or(UINT64_MAX), *memory + swap);
            }
            if (group == root || !group.has_relative_path() || group.parent_path() == group) break;
        }
        return lowest;
    }
    return std::nullopt;
}

std::string sizeText(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Refuses an image of another size than the limits expect, or whose decoded
// pixels would take more bytes than they allow.
Status checkSize(const ImageDimensions& size, int channels, const ImageLimits& limits,
                 const std::string& name) {
    if (limits.expectedSize &&
        (size.width != static_cast<std::uint64_t>(limits.expectedSize->width) ||
         size.height != static_cast<std::uint64_t>(limits.expectedSize->height)))
        return {StatusCode::WrongSize,
                "the " + limits.role + " is " + sizeText(size.width, size.height) + ", the image " +
                    sizeText(limits.expectedSize->width, limits.expectedSize->height)};
    const std::uint64_t allowed =
        limits.maxDecodedBytes != 0 ? limits.maxDecodedBytes : memoryCeilingBytes();
    // width, height < 2^32: the product of three factors is compared by division.
    const std::uint64_t perRow = size.width * static_cast<std::uint64_t>(channels);
    if (size.height != 0 && perRow > allowed / size.height)
        return {StatusCode::OutOfMemory, "the image is " + sizeText(size.width, size.height) +
                                             ": decoded, it would take more than the " +
                                             std::to_string(allowed) + " bytes allowed: " + name};
    return {};
}

}  // namespace

std::uint64_t memoryCeilingBytes() {
    std::uint64_t ceiling = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t swap = 0;
    struct sysinfo info {};
    if (::sysinfo(&info) == 0) {
        swap = static_cast<std::uint64_t>(info.totalswap) * info.mem_unit;
        ceiling = static_cast<std::uint64_t>(info.totalram) * info.mem_unit + swap;
    }
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit {};
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            ceiling = std::min<std::uint64_t>(ceiling, limit.rlim_cur);
    }
    if (const auto group = controlGroupLimit(swap)) ceiling = std::min(ceiling, *group);
    return ceiling;
}

Status decodeImageFile(const std::uint8_t* data, std::size_t size, bool colour, cv::Mat& image,
                       const ImageLimits& limits, const std::string& name,
                       ImageMetadata* metadata) {
    try {
        const int channels = colour ? 3 : 1;
        // The size is checked upright: a turned picture's sides swap.
        const int orientation = readExifOrientation(data, size);
        if (auto declared = readImageHeaderSize(data, size)) {
            if (swapsSides(orientation)) std::swap(declared->width, declared->height);
            if (Status fits = checkSize(*declared, channels, limits, name); !fits) return fits;
        }
        cv::Mat decoded;
        if (isPng(data, size)) {
            decoded = decodePng(data, size, colour);
            if (decoded.empty())
                return {StatusCode::Damaged, "damaged, truncated or oversized PNG: " + name};
        } else {
            if (!codecs_module::available())
                return {StatusCode::Unsupported,
                        "not a PNG file, and other formats need the codecs module "
                        "libquillfen-codecs.so beside the program: " +
                            name};
            // Pixels as stored: the orientation is applied below, the same
            // way for every format.
            const int flags =
                (colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE) | cv::IMREAD_IGNORE_ORIENTATION;
            const codecs_module::Decoded outcome = codecs_module::decode(data, size, flags, decoded);
            if (outcome == codecs_module::Decoded::OutOfMemory)
                return {StatusCode::OutOfMemory, "not enough memory to read " + name};
            if (outcome != codecs_module::Decoded::Ok || decoded.empty())
                return {StatusCode::Damaged,
                        "not an image file, or a damaged or truncated one: " + name};
        }
        if (decoded.depth() != CV_8U || decoded.channels() != channels)
            return {StatusCode::Unsupported, "unexpected pixel layout: " + name};
        decoded = uprightImage(decoded, orientation);
        const ImageDimensions actual{static_cast<std::uint64_t>(decoded.cols),
                                     static_cast<std::uint64_t>(decoded.rows)};
        if (Status fits = checkSize(actual, channels, limits, name); !fits) return fits;
        if (metadata) *metadata = {readIccProfile(data, size), orientation};
        image = decoded;
        return {};
    } catch (const std::exception& e) {
        if (isOutOfMemory(e)) return {StatusCode::OutOfMemory, "not enough memory to read " + name};
        // An OpenCV failure inside the codecs.
        return {StatusCode::Damaged, name + ": " + e.what()};
    }
}

Status readImageFile(const std::string& path, bool colour, cv::Mat& image,
                     const ImageLimits& limits, ImageMetadata* metadata) {
    // Mapped, not read: the header is checked before the rest of a large
    // file is touched.
    CMappedFile file;
    if (Status opened = file.open(path, kMaxImageFileBytes); !opened) return opened;
    return decodeImageFile(file.data(), file.size(), colour, image, limits, path, metadata);
}

Status writeImageFile(const std::string& path, const cv::Mat& image,
                      const std::vector<std::uint8_t>& iccProfile) {
    if (image.empty()) return {StatusCode::NothingToDo, "no image to save"};
    const std::string extension = fs::path(path).extension().string();
    if (extension.empty())
        return {StatusCode::Unsupported, "no file extension to choose the format: " + path};
    std::vector<std::uint8_t> encoded;
    try {
        const bool ours = lowerCase(extension) == ".png" && image.depth() == CV_8U &&
                          (image.channels() == 1 || image.channels() == 3 || image.channels() == 4);
        if (ours) {
            if (!encodePng(image, encoded, iccProfile))
                return {StatusCode::WriteFailed, "cannot encode PNG: " + path};
        } else if (!codecs_module::available()) {
            return {StatusCode::Unsupported,
                    "formats other than PNG need the codecs module libquillfen-codecs.so "
                    "beside the program: " +
                        path};
        } else if (!codecs_module::encode(extension, image, encoded)) {
            return {StatusCode::Unsupported, "no image format for the extension " + extension};
        }
    } catch (const std::exception& e) {
        if (isOutOfMemory(e))
            return {StatusCode::OutOfMemory, "not enough memory to encode " + path};
        return {StatusCode::Unsupported, path + ": " + e.what()};
    }
    return writeFileAtomically(path, encoded.data(), encoded.size());
}

Status writeCutoutFile(const std::string& path, const cv::Mat& bgra,
                       const std::vector<std::uint8_t>& iccProfile) {
    if (bgra.empty()) return {StatusCode::NothingToDo, "no cut-out to save"};
    if (Status format = checkCutoutFormat(path); !format) return format;
    return writeImageFile(path, bgra, iccProfile);
}

Status checkCutoutFormat(const std::string& path) {
    const std::string extension = lowerCase(fs::path(path).extension().string());
    if (extension == ".png" || extension == ".tif" || extension == ".tiff" || extension == ".webp")
        return {};
    return {StatusCode::Unsupported,
            "a cut-out needs a format with an alpha channel (PNG, TIFF or WebP), not " +
                (extension.empty() ? std::string("a file without an extension") : extension) +
                ": " + path};
}
