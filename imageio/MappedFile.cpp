/*
 * Maps a regular file read-only with POSIX calls and turns each failure of open, fstat and mmap
 * into a Status whose code sorts it. The descriptor lives only as long as open runs, since a
 * mapping stays valid after its descriptor is closed. close releases the mapping. Both open,
 * before it maps anything, and the destructor call it.
 */
#include "imageio/MappedFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor when the scope ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        // fd is negative when ::open failed, and then nothing is closed.
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

CMappedFile::~CMappedFile() {
    close();
}

void CMappedFile::close() {
    if (m_data) ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
    m_data = nullptr;
    m_size = 0;
}

Status CMappedFile::open(const std::string& path, std::uint64_t maxBytes) {
    // Drops any earlier mapping first, so a failed open leaves the object holding nothing.
    close();
    if (path.empty()) return {StatusCode::FileMissing, "no such file: " + path};
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {StatusCode::FileMissing, "no such file: " + path};
        return {StatusCode::Unreadable, path + ": " + std::strerror(errno)};
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return {StatusCode::Unreadable, path + ": " + std::strerror(errno)};
    if (!S_ISREG(info.st_mode)) return {StatusCode::Unreadable, "not a regular file: " + path};
    // mmap cannot map zero bytes, so an empty file is refused before mapping.
    if (info.st_size <= 0) return {StatusCode::Damaged, "empty file: " + path};
    const auto bytes = static_cast<std::uint64_t>(info.st_size);
    if (bytes > maxBytes)
        return {StatusCode::Unsupported, "the file is " + std::to_string(bytes) +
                                             " bytes, more than any image file read here (" +
                                             std::to_string(maxBytes) + "): " + path};
    // The mapping outlives the descriptor, which Descriptor closes as open returns.
    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (mapped == MAP_FAILED) {
        if (errno == ENOMEM) return {StatusCode::OutOfMemory, "not enough memory to read " + path};
        return {StatusCode::Unreadable, path + ": " + std::strerror(errno)};
    }
    m_data = static_cast<const std::uint8_t*>(mapped);
    m_size = static_cast<std::size_t>(bytes);
    return {};
}
