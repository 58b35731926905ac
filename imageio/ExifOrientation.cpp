/*
 * Finds the EXIF orientation tag in an image file held in memory and turns decoded pixels to
 * match. readExifOrientation picks a container reader from the leading bytes: JPEG, PNG or WebP,
 * and otherwise a bare TIFF. The JPEG and PNG readers stop where image data starts, and the WebP
 * reader walks every chunk. Each hands an EXIF payload to orientationInExif, which strips an
 * optional prefix before orientationInTiff reads the first directory. Any failure yields nothing,
 * which the entry point turns into 1, and uprightImage maps orientations 2 to 8 onto flips and
 * transposes.
 */
#include "imageio/ExifOrientation.h"

#include <cstring>
#include <optional>

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;

// Reads a TIFF structure (an EXIF block): the orientation in its first
// directory, or nothing.
std::optional<int> orientationInTiff(const std::uint8_t* tiff, std::size_t size) {
    // Eight bytes hold the four-byte signature and the 32-bit offset of the first directory.
    if (size < 8) return std::nullopt;
    bool little;
    if (std::memcmp(tiff, "II*\0", 4) == 0)
        little = true;
    else if (std::memcmp(tiff, "MM\0*", 4) == 0)
        little = false;
    else
        return std::nullopt;
    // Both readers follow the byte order the signature chose: the bytes 0x12 0x01 read as 0x0112
    // in little-endian data.
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    const std::uint32_t directory = u32(4);
    // The directory needs its two-byte entry count inside the data, and it cannot overlap the
    // eight-byte header.
    if (directory > size - 2 || directory < 8) return std::nullopt;
    const std::uint32_t entries = u16(directory);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Entries are 12 bytes each after the count: with the directory at 8, entry 0 starts at 10
        // and entry 1 at 22.
        const std::size_t entry = directory + 2 + 12u * i;
        if (entry + 12 > size) return std::nullopt;
        if (u16(entry) != kOrientationTag) continue;
        // A matching tag with another type, or with a count other than one, ends the search rather
        // than skipping to a later duplicate.
        if (u16(entry + 2) != kShortType || u32(entry + 4) != 1) return std::nullopt;
        const int value = static_cast<int>(u16(entry + 8));
        return value >= 1 && value <= 8 ? std::optional<int>(value) : std::nullopt;
    }
    return std::nullopt;
}

// An EXIF block may begin with "Exif\0\0" before its TIFF structure.
std::optional<int> orientationInExif(const std::uint8_t* data, std::size_t size) {
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) return orientationInTiff(data + 6, size - 6);
    return orientationInTiff(data, size);
}

std::optional<int> fromJpeg(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 2;  // after the start-of-image marker
    while (at + 4 <= size && data[at] == 0xff) {
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01 || marker == 0xff) {
            at += marker == 0xff ? 1 : 2;  // markers without a length, and fill bytes
            continue;
        }
        if (marker == 0xda || marker == 0xd9) break;  // the image data begins: no more metadata
        const std::size_t length = static_cast<std::size_t>(data[at + 2]) << 8 | data[at + 3];
        // A segment length counts its own two bytes, so a length under 2, or one that runs past
        // the data, stops the walk.
        if (length < 2 || at + 2 + length > size) break;
        // A segment with no readable orientation is passed over, so a later one can still supply
        // it.
        if (marker == 0xe1)
            if (const auto found = orientationInExif(data + at + 4, length - 2)) return found;
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<int> fromPng(const std::uint8_t* data, std::size_t size) {
    // After the eight-byte signature, each chunk is a length, a type, its data and a four-byte
    // check value: 12 bytes plus the data.
    std::size_t at = 8;
    while (at + 12 <= size) {
        const std::size_t length = static_cast<std::size_t>(data[at]) << 24 | data[at + 1] << 16 |
                                   data[at + 2] << 8 | data[at + 3];
        const std::uint8_t* type = data + at + 4;
        // Written as a subtraction so that a huge declared length cannot overflow; the loop's at +
        // 12 <= size keeps the subtraction from wrapping.
        if (length > size - at - 12) break;
        if (std::memcmp(type, "eXIf", 4) == 0) return orientationInExif(data + at + 8, length);
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
        at += 12 + length;
    }
    return std::nullopt;
}

std::optional<int> fromWebp(const std::uint8_t* data, std::size_t size) {
    // Chunks start after the 12-byte RIFF header; each one has a four-byte id and a little-endian
    // length.
    std::size_t at = 12;
    while (at + 8 <= size) {
        const std::size_t length = data[at + 4] | data[at + 5] << 8 | data[at + 6] << 16 |
                                   static_cast<std::size_t>(data[at + 7]) << 24;
        if (length > size - at - 8) break;
        if (std::memcmp(data + at, "EXIF", 4) == 0) return orientationInExif(data + at + 8, length);
        // An odd-sized chunk is followed by a pad byte: a 5-byte chunk advances 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
    return std::nullopt;
}

}  // namespace

int readExifOrientation(const std::uint8_t* data, std::size_t size) {
    // A null pointer reads as upright.
    if (!data) return 1;
    std::optional<int> found;
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
        found = fromJpeg(data, size);
    else if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        found = fromPng(data, size);
    else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        found = fromWebp(data, size);
    else
        found = orientationInTiff(data, size);
    return found.value_or(1);
}

cv::Mat uprightImage(const cv::Mat& stored, int orientation) {
    cv::Mat turned;
    switch (orientation) {
        // Case 2 mirrors left to right, case 3 flips both axes and case 4 mirrors top to bottom,
        // all without swapping sides.
        case 2:
            cv::flip(stored, turned, 1);
            return turned;
        case 3:
            cv::flip(stored, turned, -1);
            return turned;
        case 4:
            cv::flip(stored, turned, 0);
            return turned;
        // Cases 5 to 8 start with a transpose, which swaps sides: a 4000x3000 stored image becomes
        // 3000 wide and 4000 high before any flip.
        case 5:
            cv::transpose(stored, turned);
            return turned;
        case 6:
            cv::transpose(stored, turned);
            cv::flip(turned, turned, 1);
            return turned;
        case 7:
            cv::transpose(stored, turned);
            cv::flip(turned, turned, -1);
            return turned;
        case 8:
            cv::transpose(stored, turned);
            cv::flip(turned, turned, 0);
            return turned;
        // Orientation 1 and any unknown value return a header sharing the input's pixels.
        default:
            return stored;
    }
}
