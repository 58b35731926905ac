/*
 * Extracts the embedded ICC colour profile bytes from an image file in memory and picks the reader
 * by the leading bytes. A PNG goes to readPngProfile, a JPEG joins its numbered ICC_PROFILE
 * segments, a WebP copies its ICCP chunk, and anything else is tried as a TIFF directory entry.
 * Each reader returns an empty vector when the profile is missing, inconsistent or over
 * kMaxProfile, and it copies only byte ranges checked against size.
 */
#include "imageio/IccProfile.h"

#include <cstring>
#include <map>

#include "imageio/PngCodec.h"

namespace {

// 16 << 20 = 16,777,216 bytes.
constexpr std::size_t kMaxProfile = 16u << 20;
constexpr char kJpegMarker[] = "ICC_PROFILE";  // with its zero: 12 bytes

std::vector<std::uint8_t> fromJpeg(const std::uint8_t* data, std::size_t size) {
    // Segments numbered 1..count, joined in their numbers' order.
    std::map<int, std::pair<const std::uint8_t*, std::size_t>> parts;
    // The total the segments declare; each matching segment overwrites it, so the last one read
    // sets it.
    int count = 0;
    std::size_t at = 2;
    while (at + 4 <= size && data[at] == 0xff) {
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01 || marker == 0xff) {
            at += marker == 0xff ? 1 : 2;
            continue;
        }
        if (marker == 0xda || marker == 0xd9) break;
        const std::size_t length = static_cast<std::size_t>(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size) break;
        const std::uint8_t* body = data + at + 4;
        // The 14-byte header is the 12-byte name with its zero, then this segment's number and the
        // total count.
        if (marker == 0xe2 && length >= 2 + 14 && std::memcmp(body, kJpegMarker, 12) == 0) {
            // A repeated segment number replaces the earlier part.
            parts[body[12]] = {body + 14, length - 2 - 14};
            count = body[13];
        }
        at += 2 + length;
    }
    std::vector<std::uint8_t> profile;
    // Every number from 1 to count must be present: with count 3, parts numbered 1, 2 and 4 pass
    // this size test but fail the lookup of 3.
    if (count == 0 || static_cast<int>(parts.size()) != count) return profile;
    for (int i = 1; i <= count; ++i) {
        const auto part = parts.find(i);
        // The running total is checked before each append, so the joined profile never exceeds
        // kMaxProfile.
        if (part == parts.end() || profile.size() + part->second.second > kMaxProfile) return {};
        profile.insert(profile.end(), part->second.first, part->second.first + part->second.second);
    }
    return profile;
}

std::vector<std::uint8_t> fromWebp(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 12;
    while (at + 8 <= size) {
        const std::size_t length = data[at + 4] | data[at + 5] << 8 | data[at + 6] << 16 |
                                   static_cast<std::size_t>(data[at + 7]) << 24;
        if (length > size - at - 8) break;
        // Only the first ICCP chunk within the limit is taken; an oversized one is skipped and the
        // walk goes on.
        if (std::memcmp(data + at, "ICCP", 4) == 0 && length <= kMaxProfile)
            return {data + at + 8, data + at + 8 + length};
        at += 8 + length + (length & 1);
    }
    return {};
}

std::vector<std::uint8_t> fromTiff(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return {};
    const bool little = std::memcmp(data, "II*\0", 4) == 0;
    if (!little && std::memcmp(data, "MM\0*", 4) != 0) return {};
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? data[at] | data[at + 1] << 8 : data[at] << 8 | data[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    const std::uint32_t directory = u32(4);
    if (directory < 8 || directory > size - 2) return {};
    const std::uint32_t entries = u16(directory);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + 12u * i;
        if (entry + 12 > size) return {};
        if (u16(entry) != 34675) continue;  // InterColorProfile, bytes
        const std::uint32_t length = u32(entry + 4), offset = u32(entry + 8);
        // A length of four or less is refused, and length > size - offset avoids the overflow that
        // offset + length could cause.
        if (length <= 4 || length > kMaxProfile || offset > size || length > size - offset) return {};
        return {data + offset, data + offset + length};
    }
    return {};
}

}  // namespace

std::vector<std::uint8_t> readIccProfile(const std::uint8_t* data, std::size_t size) {
    if (!data) return {};
    // PNG is tested first, and its profile is read by the PNG codec.
    if (isPng(data, size)) return readPngProfile(data, size);
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) return fromJpeg(data, size);
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        return fromWebp(data, size);
    return fromTiff(data, size);
}
