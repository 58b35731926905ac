#include "imageio/ImageFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>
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

// Bytes a file may hold beyond its image's samples.
constexpr std::uint64_t kMetadataRoom = 64ull << 20;

// True when the bytes begin as a file one of the decoders reads: the formats
// whose header is read here, and OpenCV's others (JPEG 2000, OpenEXR,
// Radiance HDR, PFM, Sun raster).
bool knownSignature(const std::uint8_t* data, std::size_t size) {
    auto starts = [&](const char* magic, std::size_t length) {
        return size >= length && std::memcmp(data, magic, length) == 0;
    };
    return isPng(data, size) || starts("\xff\xd8\xff", 3) || starts("II*\0", 4) ||
           starts("MM\0*", 4) || starts("BM", 2) ||
           (starts("RIFF", 4) && size >= 12 && std::memcmp(data + 8, "WEBP", 4) == 0) ||
           (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') || starts("PF", 2) ||
           starts("Pf", 2) || starts("\0\0\0\x0cjP  ", 8) || starts("\xff\x4f\xff\x51", 4) ||
           starts("\x76\x2f\x31\x01", 4) || starts("#?RADIANCE", 10) || starts("#?RGBE", 6) ||
           starts("\x59\xa6\x6a\x95", 4);
}

// What can be refused from the file's first bytes, before it is read whole:
// no decoder's signature, a damaged PNG header, a size that does not fit.
Status checkBeforeReading(const std::uint8_t* data, std::size_t size, bool colour,
                          const ImageLimits& limits, const std::string& name) {
    if (!knownSignature(data, size))
        return {StatusCode::Damaged, "not an image file, or a damaged or truncated one: " + name};
    auto declared = readImageHeaderSize(data, size);
    if (!declared && isPng(data, size))
        return {StatusCode::Damaged, "damaged, truncated or oversized PNG: " + name};
    if (!declared) return {};
    // The largest file an image of the declared size can be: its samples raw
    // at 16 bytes a pixel (four channels of 32-bit floats, the widest), and
    // room for metadata (profiles, EXIF, thumbnails, text).
    const std::uint64_t pixels =
        declared->height != 0 && declared->width > UINT64_MAX / declared->height
            ? UINT64_MAX
            : declared->width * declared->height;
    if (size > kMetadataRoom && (size - kMetadataRoom) / 16 > pixels)
        return {StatusCode::Damaged, "the file is " + std::to_string(size) +
                                         " bytes, far more than a " +
                                         sizeText(declared->width, declared->height) +
                                         " image can take: " + name};
    if (swapsSides(readExifOrientation(data, size))) std::swap(declared->width, declared->height);
    return checkSize(*declared, colour ? 3 : 1, limits, name);
}

// Reads the whole file into `bytes`, sized already to the file's length.
Status readExactly(const std::string& path, std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {StatusCode::Unreadable, path + ": " + std::strerror(errno)};
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                    static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (done != bytes.size())
        return {StatusCode::Damaged, "the file changed while it was read: " + path};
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

std::optional<cv::Size> readImageFileSize(const std::string& path) {
    try {
        CMappedFile file;
        if (!file.open(path, kMaxImageFileBytes)) return std::nullopt;
        auto declared = readImageHeaderSize(file.data(), file.size());
        if (!declared) return std::nullopt;
        if (swapsSides(readExifOrientation(file.data(), file.size())))
            std::swap(declared->width, declared->height);
        constexpr std::uint64_t kMaxSide = std::numeric_limits<int>::max();
        if (declared->width > kMaxSide || declared->height > kMaxSide) return std::nullopt;
        return cv::Size(static_cast<int>(declared->width), static_cast<int>(declared->height));
    } catch (const std::exception&) {
        return std::nullopt;
    }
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
    // The header is checked on a mapping of the file before the rest of it is
    // read; only then is the file read whole (a file that shrinks while being
    // read is then a damaged one, not a fault in a mapped page).
    std::vector<std::uint8_t> bytes;
    try {
        CMappedFile file;
        if (Status opened = file.open(path, kMaxImageFileBytes); !opened) return opened;
        if (Status fits = checkBeforeReading(file.data(), file.size(), colour, limits, path); !fits)
            return fits;
        bytes.resize(file.size());
    } catch (const std::bad_alloc&) {
        return {StatusCode::OutOfMemory, "not enough memory to read " + path};
    }
    if (Status read = readExactly(path, bytes); !read) return read;
    return decodeImageFile(bytes.data(), bytes.size(), colour, image, limits, path, metadata);
}

namespace {

// Encodes the image in the format of the path's extension.
Status encodeImageFile(const std::string& path, const cv::Mat& image,
                       const std::vector<std::uint8_t>& iccProfile,
                       std::vector<std::uint8_t>& encoded) {
    const std::string extension = fs::path(path).extension().string();
    if (extension.empty())
        return {StatusCode::Unsupported, "no file extension to choose the format: " + path};
    try {
        const bool ours = lowerCase(extension) == ".png" && image.depth() == CV_8U &&
                          (image.channels() == 1 || image.channels() == 3 || image.channels() == 4);
        if (ours) {
            // Only a profile of RGB colours describes these pixels; one libpng
            // refuses (a known-wrong sRGB, say) is left out rather than the save.
            const bool rgbProfile = iccProfile.size() >= 20 && std::equal(iccProfile.begin() + 16,
                                                                          iccProfile.begin() + 20, "RGB ");
            static const std::vector<std::uint8_t> none;
            if (!encodePng(image, encoded, rgbProfile ? iccProfile : none) &&
                (!rgbProfile || !encodePng(image, encoded, none)))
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
    return {};
}

}  // namespace

Status writeImageFile(const std::string& path, const cv::Mat& image,
                      const std::vector<std::uint8_t>& iccProfile) {
    if (image.empty()) return {StatusCode::NothingToDo, "no image to save"};
    std::vector<std::uint8_t> encoded;
    if (Status encodedOk = encodeImageFile(path, image, iccProfile, encoded); !encodedOk)
        return encodedOk;
    return writeFileAtomically(path, encoded.data(), encoded.size());
}

Status checkMatteTarget(const std::string& path) {
    // A one-pixel matte takes the same way through the encoders as a large one.
    const cv::Mat probe(1, 1, CV_8UC1, cv::Scalar(0));
    std::vector<std::uint8_t> encoded;
    if (Status format = encodeImageFile(path, probe, {}, encoded); !format) return format;
    return checkFileWritable(path);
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
