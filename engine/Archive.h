#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <type_traits>

// Raw block reader or writer over a stream, in one direction for its whole
// life. Multi-byte values are little-endian whatever the host.
class CArchive {
  public:
    explicit CArchive(std::ostream& out) : m_out(&out) {}
    explicit CArchive(std::istream& in) : m_in(&in) {}

    bool isStoring() const { return m_out != nullptr; }
    bool isLoading() const { return m_in != nullptr; }

    // Writes `size` bytes; false when loading or when the stream failed.
    bool write(const void* data, std::size_t size);
    // Reads exactly `size` bytes; false when storing or when fewer remain.
    bool read(void* data, std::size_t size);
    // Bytes left to read from the current position, or -1 when the stream
    // cannot tell.
    long long remaining();
    // True when nothing is left to read.
    bool atEnd();

    template <typename T>
    bool writeValue(T value) {
        static_assert(std::is_arithmetic_v<T> && sizeof(T) == 4);
        unsigned char bytes[4];
        toLittleEndian(value, bytes);
        return write(bytes, 4);
    }

    template <typename T>
    bool readValue(T& value) {
        static_assert(std::is_arithmetic_v<T> && sizeof(T) == 4);
        unsigned char bytes[4];
        if (!read(bytes, 4)) return false;
        std::uint32_t bits =
            static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        value = std::bit_cast<T>(bits);
        return true;
    }

  private:
    template <typename T>
    static void toLittleEndian(T value, unsigned char bytes[4]) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    }

    std::ostream* m_out = nullptr;
    std::istream* m_in = nullptr;
};
