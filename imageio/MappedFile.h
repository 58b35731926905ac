#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imageio/Status.h"

// A file mapped read-only into memory, unmapped when the object goes out of
// scope. Only the pages that are read are loaded, so a header can be checked
// without reading a large file whole.
class CMappedFile {
  public:
    CMappedFile() = default;
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;
    ~CMappedFile();

    // Maps the regular file at `path`. Refuses, with the reason: no such
    // file (FileMissing), a folder, FIFO or device or a file that cannot be
    // opened (Unreadable), an empty file (Damaged), a file larger than
    // `maxBytes` (Unsupported) and a mapping the address space cannot take
    // (OutOfMemory). Never blocks on a FIFO. On failure nothing is mapped.
    Status open(const std::string& path, std::uint64_t maxBytes);

    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }

  private:
    void close();

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};
