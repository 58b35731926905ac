/*
 * Finds the width and height an image file in memory declares, trying one format reader after
 * another without decoding any pixel. PNG goes to readPngSize on the raw pointer. Every other
 * reader works on a Bytes view, whose reads return std::nullopt past the end, so a short or
 * foreign header fails by passing an empty optional up. The first reader to return a size wins,
 * and each reader sends its result through nonZero, so a zero width or height counts as no size.
 */
#include "imageio/ImageHeader.h"

#include <cstring>

#include "imageio/PngCodec.h"

namespace {

// Bounds-checked reads of unsigned integers from a byte range: every read
// outside the range yields std::nullopt.
class Bytes {
  public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t size() const { return m_size; }
    bool has(std::size_t pos, std::size_t count) const {
        // Checks pos <= m_size first and then count <= m_size - pos, so pos + count is never
        // computed and cannot wrap. On 10 bytes, has(10, 0) is true and has(11, 0) is false.
        return pos <= m_size && count <= m_size - pos;
    }
    bool startsWith(std::size_t pos, const char* text) const {
        const std::size_t length = std::strlen(text);
        return has(pos, length) && std::memcmp(m_data + pos, text, length) == 0;
    }
    std::optional<std::uint8_t> u8(std::size_t pos) const {
        if (!has(pos, 1)) return std::nullopt;
        return m_data[pos];
    }
    // Unsigned integer of `count` bytes (1..4), big- or little-endian.
    std::optional<std::uint32_t> uint(std::size_t pos, int count, bool bigEndian) const {
        if (!has(pos, static_cast<std::size_t>(count))) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            // Big-endian takes the bytes in order, little-endian from the last one down. Bytes 34
            // 12 read little-endian with count 2 give 0x1234.
            const std::uint32_t byte = m_data[pos + (bigEndian ? i : count - 1 - i)];
            value = (value << 8) | byte;
        }
        return value;
    }

  private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

// The last step of every reader, so a header that declares zero in either dimension gives no size
// at all.
std::optional<ImageDimensions> nonZero(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return std::nullopt;
    return ImageDimensions{width, height};
}

// As libpng reads it: chunks may come before IHDR.
std::optional<ImageDimensions> pngSize(const std::uint8_t* data, std::size_t size) {
    return readPngSize(data, size);
}

// The first start-of-frame segment before the first scan.
std::optional<ImageDimensions> jpegSize(const Bytes& b) {
    if (!b.startsWith(0, "\xff\xd8")) return std::nullopt;
    // Just past the two-byte start-of-image marker.
    std::size_t pos = 2;
    for (;;) {
        // Bytes before a marker are skipped, as the decoder skips them.
        while (b.has(pos, 1) && *b.u8(pos) != 0xff)
            ++pos;
        // A run of 0xff fill bytes may come before a marker code; the byte after the run is the
        // marker.
        while (b.has(pos, 1) && *b.u8(pos) == 0xff)
            ++pos;
        const auto marker = b.u8(pos++);
        if (!marker) return std::nullopt;
        // 0x01, the restart markers 0xd0 to 0xd7 and a repeated start-of-image 0xd8 carry no
        // length field, so the search goes straight on to the next marker.
        const bool standalone = *marker == 0x01 || (*marker >= 0xd0 && *marker <= 0xd8);
        if (standalone) continue;
        if (*marker == 0xd9 || *marker == 0xda) return std::nullopt;  // end or scan first
        const auto length = b.uint(pos, 2, true);
        // The length counts its own two bytes, so a value below 2 could not move pos past the
        // segment.
        if (!length || *length < 2) return std::nullopt;
        // Start-of-frame markers are 0xc0 to 0xcf except 0xc4 (Huffman tables), 0xc8 and 0xcc
        // (arithmetic conditioning), which share that range.
        const bool frame = *marker >= 0xc0 && *marker <= 0xcf && *marker != 0xc4 &&
                           *marker != 0xc8 && *marker != 0xcc;
        if (frame) {
            // Length, precision, height, width.
            const auto height = b.uint(pos + 3, 2, true), width = b.uint(pos + 5, 2, true);
            if (!width || !height) return std::nullopt;
            return nonZero(*width, *height);
        }
        // Skips the whole segment; pos has not yet passed the two length bytes that the length
        // includes.
        pos += *length;
    }
}

// The file header, then the bitmap header: its size tells its layout. A
// negative height marks rows stored top-down.
std::optional<ImageDimensions> bmpSize(const Bytes& b) {
    if (!b.startsWith(0, "BM")) return std::nullopt;
    // Offset 14 is just past the 14-byte file header, where the bitmap header's own size field
    // begins.
    const auto headerSize = b.uint(14, 4, false);
    if (!headerSize) return std::nullopt;
    // A 12-byte header is the core layout, with 16-bit unsigned width at 18 and height at 20.
    if (*headerSize == 12) {
        const auto width = b.uint(18, 2, false), height = b.uint(20, 2, false);
        if (!width || !height) return std::nullopt;
        return nonZero(*width, *height);
    }
    // Sizes from 13 to 39 are refused; 40 and above use signed 32-bit width at 18 and height at
    // 22.
    if (*headerSize < 40) return std::nullopt;
    const auto width = b.uint(18, 4, false), height = b.uint(22, 4, false);
    if (!width || !height) return std::nullopt;
    // Read as signed 32-bit and widened to 64 bits before negation, so a height of -2^31 becomes
    // 2^31 without overflow.
    const std::int64_t w = static_cast<std::int32_t>(*width);
    const std::int64_t h = static_cast<std::int32_t>(*height);
    // Only height may be negative; a negative width has no meaning.
    if (w <= 0) return std::nullopt;
    return nonZero(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h < 0 ? -h : h));
}

// The ImageWidth (256) and ImageLength (257) entries of the first directory.
std::optional<ImageDimensions> tiffSize(const Bytes& b) {
    bool big;
    if (b.startsWith(0, "II*")) {
        big = false;
    } else if (b.startsWith(0, "MM")) {
        big = true;
    } else {
        return std::nullopt;
    }
    // The magic 42 and the directory offset are read in the byte order the first two letters
    // chose.
    const auto magic = b.uint(2, 2, big), directory = b.uint(4, 4, big);
    if (!magic || *magic != 42 || !directory) return std::nullopt;
    // The directory starts with a 2-byte entry count, followed by 12-byte entries: tag, type and
    // count, with the value at entry + 8.
    const auto entries = b.uint(*directory, 2, big);
    if (!entries) return std::nullopt;
    std::uint64_t width = 0, height = 0;
    for (std::uint32_t i = 0; i < *entries; ++i) {
        // For directory 8 and i = 2, the entry starts at 8 + 2 + 24 = 34.
        const std::size_t entry = *directory + 2 + 12 * static_cast<std::size_t>(i);
        const auto tag = b.uint(entry, 2, big), type = b.uint(entry + 2, 2, big);
        if (!tag || !type) return std::nullopt;
        if (*tag != 256 && *tag != 257) continue;
        std::optional<std::uint32_t> value;
        if (*type == 3) value = b.uint(entry + 8, 2, big);  // SHORT
        if (*type == 4) value = b.uint(entry + 8, 4, big);  // LONG
        // A width or height entry of any type other than 3 or 4 leaves value empty and fails the
        // whole read.
        if (!value) return std::nullopt;
        (*tag == 256 ? width : height) = *value;
    }
    // A missing entry leaves 0, which is rejected here. A later duplicate overwrites an earlier
    // one.
    return nonZero(width, height);
}

// RIFF container, then the first chunk: lossy, lossless or extended.
std::optional<ImageDimensions> webpSize(const Bytes& b) {
    if (!b.startsWith(0, "RIFF") || !b.startsWith(8, "WEBP")) return std::nullopt;
    // The first chunk's data starts at 20, after the 12-byte RIFF header and the chunk's 4-byte
    // name and 4-byte length.
    constexpr std::size_t kData = 20;
    if (b.startsWith(12, "VP8 ")) {
        // Lossy data holds a 3-byte frame tag and then the start code at 23. The 16-bit width and
        // height follow, and their top two bits are masked off.
        if (!b.startsWith(kData + 3, "\x9d\x01\x2a")) return std::nullopt;
        const auto width = b.uint(kData + 6, 2, false), height = b.uint(kData + 8, 2, false);
        if (!width || !height) return std::nullopt;
        return nonZero(*width & 0x3fff, *height & 0x3fff);
    }
    if (b.startsWith(12, "VP8L")) {
        const auto signature = b.u8(kData);
        const auto bits = b.uint(kData + 1, 4, false);
        if (!signature || *signature != 0x2f || !bits) return std::nullopt;
        // After the 0x2f signature come 14 bits of width minus one and then 14 bits of height
        // minus one, so bits of 0 give a 1 x 1 image.
        return nonZero((*bits & 0x3fff) + 1ull, ((*bits >> 14) & 0x3fff) + 1ull);
    }
    if (b.startsWith(12, "VP8X")) {
        // After 4 bytes of flags come 24-bit width minus one and height minus one; adding 1
        // reaches 2^24 at most and never zero.
        const auto width = b.uint(kData + 4, 3, false), height = b.uint(kData + 7, 3, false);
        if (!width || !height) return std::nullopt;
        return nonZero(*width + 1ull, *height + 1ull);
    }
    return std::nullopt;
}

// "P1" to "P6", then width and height in decimal, between white space and
// comments running from '#' to the end of the line.
std::optional<ImageDimensions> pnmSize(const Bytes& b) {
    const auto kind = b.u8(1);
    if (!b.startsWith(0, "P") || !kind || *kind < '1' || *kind > '6') return std::nullopt;
    std::size_t pos = 2;
    auto number = [&]() -> std::optional<std::uint64_t> {
        for (;;) {
            const auto c = b.u8(pos);
            if (!c) return std::nullopt;
            if (*c == '#') {
                // A comment runs up to a newline or carriage return, which is left for the
                // white-space branch to step over.
                while (b.has(pos, 1) && *b.u8(pos) != '\n' && *b.u8(pos) != '\r')
                    ++pos;
            } else if (*c == ' ' || (*c >= '\t' && *c <= '\r')) {
                ++pos;
            } else {
                break;
            }
        }
        std::uint64_t value = 0;
        int digits = 0;
        for (auto c = b.u8(pos); c && *c >= '0' && *c <= '9'; c = b.u8(++pos)) {
            // At most 10 digits, so value stays below 10^10 and fits 64 bits without wrapping.
            if (++digits > 10) return std::nullopt;
            value = value * 10 + (*c - '0');
        }
        // A number ends at white space or a comment, not at the end of data.
        const auto next = b.u8(pos);
        if (digits == 0 || !next ||
            !(*next == '#' || *next == ' ' || (*next >= '\t' && *next <= '\r')))
            return std::nullopt;
        return value;
    };
    const auto width = number();
    if (!width) return std::nullopt;
    const auto height = number();
    if (!height) return std::nullopt;
    return nonZero(*width, *height);
}

}  // namespace

std::optional<ImageDimensions> readImageHeaderSize(const std::uint8_t* data, std::size_t size) {
    // A null pointer gives no size whatever size says.
    if (data == nullptr) return std::nullopt;
    // PNG is tried on the raw pointer, since readPngSize does its own bounds handling while it
    // reads.
    if (auto png = pngSize(data, size)) return png;
    const Bytes bytes(data, size);
    // Each reader checks its own signature first, and the first one that returns a size ends the
    // search.
    for (auto reader : {jpegSize, bmpSize, tiffSize, webpSize, pnmSize})
        if (auto dimensions = reader(bytes)) return dimensions;
    return std::nullopt;
}
