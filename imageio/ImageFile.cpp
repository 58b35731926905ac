#include "imageio/ImageFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <opencv2/imgcodecs.hpp>

#include "imageio/CodecsModule.h"
#include "imageio/ImageHeader.h"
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

// Bytes from the kernel's random source; should it fail, from the clock and a
// counter (the names they make are still created exclusively).
template <std::size_t kCount>
std::array<std::uint8_t, kCount> randomBytes() {
    std::array<std::uint8_t, kCount> bytes{};
    if (::getrandom(bytes.data(), kCount, 0) == static_cast<ssize_t>(kCount)) return bytes;
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t mix =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (++counter * 0x9e3779b97f4a7c15ull);
    for (std::uint8_t& byte : bytes) {
        mix ^= mix >> 29;
        mix *= 0xbf58476d1ce4e5b9ull;
        byte = static_cast<std::uint8_t>(mix >> 56);
    }
    return bytes;
}

// Writes all bytes, resuming after short writes and interruptions.
bool writeAll(int fd, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, next, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A new file beside a target, removed when the object goes out of scope
// unless released (once renamed over the target).
class TemporaryFile {
  public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        close();
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }

    // Creates ".<name>.<random>" in `folder`, exclusively and never through
    // an existing name or symbolic link, retrying with new suffixes while the
    // name is taken. False, with errno set, on failure.
    bool create(const fs::path& folder, const std::string& name) {
        static constexpr char kAlphabet[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        // The name part is cut so that the whole stays within NAME_MAX.
        const std::string stem = "." + name.substr(0, 200) + ".";
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = stem;
            for (const std::uint8_t byte : randomBytes<10>())
                candidate += kAlphabet[byte % (sizeof kAlphabet - 1)];
            const std::string path = (folder / candidate).string();
            const int fd =
                ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_fd = fd;
                m_path = path;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }
    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    // Closes the file; false, with errno set, when closing reports an error.
    bool close() {
        if (m_fd < 0) return true;
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0;
    }
    // The file is the target now: it is no longer removed.
    void release() { m_path.clear(); }

  private:
    int m_fd = -1;
    std::string m_path;
};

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
                       const ImageLimits& limits, const std::string& name) {
    try {
        const int channels = colour ? 3 : 1;
        if (const auto declared = readImageHeaderSize(data, size))
            if (Status fits = checkSize(*declared, channels, limits, name); !fits) return fits;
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
            // Pixels as stored: an orientation tag must not turn a photo
            // against the trimap painted for it.
            const int flags =
                (colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE) | cv::IMREAD_IGNORE_ORIENTATION;
            decoded = codecs_module::decode(data, size, flags);
            if (decoded.empty())
                return {StatusCode::Damaged,
                        "not an image file, or a damaged or truncated one: " + name};
        }
        if (decoded.depth() != CV_8U || decoded.channels() != channels)
            return {StatusCode::Unsupported, "unexpected pixel layout: " + name};
        const ImageDimensions actual{static_cast<std::uint64_t>(decoded.cols),
                                     static_cast<std::uint64_t>(decoded.rows)};
        if (Status fits = checkSize(actual, channels, limits, name); !fits) return fits;
        image = decoded;
        return {};
    } catch (const std::bad_alloc&) {
        return {StatusCode::OutOfMemory, "not enough memory to read " + name};
    } catch (const std::exception& e) {
        // An OpenCV failure inside the codecs.
        return {StatusCode::Damaged, name + ": " + e.what()};
    }
}

Status readImageFile(const std::string& path, bool colour, cv::Mat& image,
                     const ImageLimits& limits) {
    try {
        std::vector<std::uint8_t> bytes;
        if (Status read = readWholeFile(path, bytes); !read.ok()) return read;
        return decodeImageFile(bytes.data(), bytes.size(), colour, image, limits, path);
    } catch (const std::bad_alloc&) {
        return {StatusCode::OutOfMemory, "not enough memory to read " + path};
    }
}

Status writeFileAtomically(const std::string& path, const void* data, std::size_t size) {
    const fs::path target(path);
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..")
        return {StatusCode::WriteFailed, "not a file name: " + path};
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // The permission bits of the file replaced; a new file gets the mode that
    // creating it with 0666 under the umask gives.
    struct stat existing {};
    const bool replacing = ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    TemporaryFile temp;
    if (!temp.create(folder, name))
        return {StatusCode::WriteFailed, path + ": " + std::strerror(errno)};
    if (replacing && ::fchmod(temp.fd(), existing.st_mode & 0777) != 0)
        return {StatusCode::WriteFailed, path + ": " + std::strerror(errno)};
    if (!writeAll(temp.fd(), data, size) || ::fsync(temp.fd()) != 0 || !temp.close())
        return {StatusCode::WriteFailed, path + ": " + std::strerror(errno)};
    if (::rename(temp.path().c_str(), path.c_str()) != 0)
        return {StatusCode::WriteFailed, path + ": " + std::strerror(errno)};
    temp.release();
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
                    "beside the program: " +
                        path};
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
