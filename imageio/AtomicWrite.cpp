#include "imageio/AtomicWrite.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Most symbolic links followed from a target to its file (the kernel's own
// limit for a path).
constexpr int kMaxLinkHops = 40;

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
        if (written < 0) return false;
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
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
        std::string stem(1, '.');
        stem.append(name, 0, 200);
        stem += '.';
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

// The file a target path leads to: the path itself, or where its chain of
// symbolic links ends (which may not exist yet).
struct ResolvedTarget {
    fs::path path;
    bool exists = false;
    struct stat info {};
};

Status failure(const std::string& path, const std::string& why) {
    return {StatusCode::WriteFailed, path + ": " + why};
}

Status failureFromErrno(const std::string& path) {
    return failure(path, std::strerror(errno));
}

// Follows the target's symbolic links to the file to replace, and refuses a
// target that is not a regular file.
Status resolveTarget(const std::string& path, ResolvedTarget& target) {
    fs::path current(path);
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT) return failureFromErrno(path);
            target.path = current;
            return {};  // a new file (its folder is checked on creation)
        }
        if (S_ISLNK(info.st_mode)) {
            // The kernel's rule for links in sticky, world-writable folders
            // (fs.protected_symlinks): such a link is followed only when it
            // belongs to this user or to the folder's owner.
            struct stat folder {};
            const fs::path parent = current.has_parent_path() ? current.parent_path() : fs::path(".");
            if (::stat(parent.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) &&
                (folder.st_mode & S_IWOTH) && info.st_uid != ::geteuid() &&
                info.st_uid != folder.st_uid)
                return failure(path, "a link planted by another user in a shared folder is not "
                                     "followed");
            std::error_code ec;
            const fs::path next = fs::read_symlink(current, ec);
            if (ec) return failure(path, ec.message());
            current = next.is_absolute() ? next : current.parent_path() / next;
            continue;
        }
        if (S_ISDIR(info.st_mode)) return failure(path, "is a folder");
        if (!S_ISREG(info.st_mode))
            return failure(path, "not a regular file (a FIFO, device or socket)");
        target = {current, true, info};
        return {};
    }
    return failure(path, std::strerror(ELOOP));
}

// Refuses to replace a file this process may not write, or that belongs to
// another user (only root can give the new file the old owner).
Status checkReplaceable(const std::string& path, const ResolvedTarget& target) {
    if (::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0)
        return failure(path, "the existing file is not writable (" +
                                 std::string(std::strerror(errno)) + ")");
    const uid_t self = ::geteuid();
    if (self != 0 && target.info.st_uid != self)
        return failure(path, "the existing file belongs to another user; replacing it would "
                             "change its owner");
    return {};
}

// Flushes a folder's entries to the disk. Some file systems cannot flush a
// folder; the file itself is flushed already, so that is not a failure.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The first steps of a write: the target resolved and found replaceable,
// and the temporary created in its folder.
Status startWrite(const std::string& path, ResolvedTarget& target, fs::path& folder,
                  TemporaryFile& temp) {
    const std::string name = fs::path(path).filename().string();
    if (name.empty() || name == "." || name == "..") return failure(path, "not a file name");
    if (Status resolved = resolveTarget(path, target); !resolved) return resolved;
    if (target.exists)
        if (Status replaceable = checkReplaceable(path, target); !replaceable) return replaceable;
    folder = target.path.has_parent_path() ? target.path.parent_path() : fs::path(".");
    if (!temp.create(folder, target.path.filename().string())) return failureFromErrno(path);
    return {};
}

}  // namespace

Status checkFileWritable(const std::string& path) {
    ResolvedTarget target;
    fs::path folder;
    TemporaryFile temp;  // removed again as it goes
    return startWrite(path, target, folder, temp);
}

Status writeFileAtomically(const std::string& path, const void* data, std::size_t size) {
    ResolvedTarget target;
    fs::path folder;
    TemporaryFile temp;
    if (Status started = startWrite(path, target, folder, temp); !started) return started;
    if (target.exists) {
        // The owner and group first: changing them may clear permission bits
        // that the mode then restores. A group the user is not a member of
        // cannot be kept: the file is then refused, not regrouped.
        struct stat created {};
        if (::fstat(temp.fd(), &created) != 0) return failureFromErrno(path);
        if ((created.st_uid != target.info.st_uid || created.st_gid != target.info.st_gid) &&
            ::fchown(temp.fd(), target.info.st_uid, target.info.st_gid) != 0)
            return failure(path, "the existing file's owner or group cannot be kept (" +
                                     std::string(std::strerror(errno)) + ")");
        if (::fchmod(temp.fd(), target.info.st_mode & 0777) != 0) return failureFromErrno(path);
    }
    if (!writeAll(temp.fd(), data, size) || ::fsync(temp.fd()) != 0 || !temp.close())
        return failureFromErrno(path);
    if (::rename(temp.path().c_str(), target.path.c_str()) != 0) return failureFromErrno(path);
    temp.release();
    syncFolder(folder);
    return {};
}

bool isSameFile(const std::string& first, const std::string& second) {
    struct stat a {}, b {};
    if (::stat(first.c_str(), &a) != 0 || ::stat(second.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
