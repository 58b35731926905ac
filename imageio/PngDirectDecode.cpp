#include "imageio/PngDirectDecode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <libdeflate.h>

#include "imageio/PngCodec.h"
#include "imageio/PngLimits.h"

namespace {

using png_limits::kMaxChunkBytes;
using png_limits::kMaxPixels;
using png_limits::kMaxSide;
// More ancillary chunks than libpng keeps are left to libpng.
using png_limits::kMaxCachedChunks;

enum ColourType : std::uint8_t { kGrey = 0, kRgb = 2, kGreyAlpha = 4, kRgba = 6 };

std::uint32_t bigEndian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

struct Chunk {
    const std::uint8_t* type;
    const std::uint8_t* data;
    std::uint32_t length;

    bool is(const char (&name)[5]) const { return std::memcmp(type, name, 4) == 0; }
    bool critical() const { return (type[0] & 0x20) == 0; }
};

bool isLetter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The chunk at `pos`, whose length, name and checksum are valid, and the
// position after it; std::nullopt otherwise.
std::optional<std::pair<Chunk, std::size_t>> chunkAt(const std::uint8_t* data, std::size_t size,
                                                     std::size_t pos) {
    if (size - pos < 12) return std::nullopt;
    const std::uint32_t length = bigEndian(data + pos);
    if (length > 0x7fffffffu || length > size - pos - 12) return std::nullopt;
    const std::uint8_t* type = data + pos + 4;
    for (int i = 0; i < 4; ++i)
        if (!isLetter(type[i])) return std::nullopt;
    const std::uint32_t crc = libdeflate_crc32(0, type, std::size_t{length} + 4);
    if (crc != bigEndian(type + 4 + length)) return std::nullopt;
    return std::pair{Chunk{type, type + 4, length}, pos + 12 + length};
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Undoes row filter `filter` of the file's row `in` (rowBytes bytes of
// `Bpp`-byte pixels) into `row`, given the unfiltered row above it; false for
// a filter that does not exist.
template <int Bpp>
bool unfilter(std::uint8_t filter, const std::uint8_t* in, std::uint8_t* row,
              const std::uint8_t* above, std::size_t rowBytes) {
    switch (filter) {
        case 0:
            std::memcpy(row, in, rowBytes);
            return true;
        case 1:
            std::memcpy(row, in, Bpp);
            for (std::size_t i = Bpp; i < rowBytes; ++i)
                row[i] = static_cast<std::uint8_t>(in[i] + row[i - Bpp]);
            return true;
        case 2:
            for (std::size_t i = 0; i < rowBytes; ++i)
                row[i] = static_cast<std::uint8_t>(in[i] + above[i]);
            return true;
        case 3:
            for (std::size_t i = 0; i < Bpp; ++i)
                row[i] = static_cast<std::uint8_t>(in[i] + (above[i] >> 1));
            for (std::size_t i = Bpp; i < rowBytes; ++i)
                row[i] = static_cast<std::uint8_t>(in[i] + ((row[i - Bpp] + above[i]) >> 1));
            return true;
        case 4:
            for (std::size_t i = 0; i < Bpp; ++i)
                row[i] = static_cast<std::uint8_t>(in[i] + above[i]);
            for (std::size_t i = Bpp; i < rowBytes; ++i) {
                const int a = row[i - Bpp], b = above[i], c = above[i - Bpp];
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                row[i] = static_cast<std::uint8_t>(in[i] + predicted);
            }
            return true;
        default:
            return false;
    }
}

// Writes one unfiltered row of `width` pixels of the file's layout into the
// result's row: blue, green, red or grey, alpha dropped.
template <int Bpp>
void convertRow(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t width,
                bool colour) {
    if (colour) {
        for (std::size_t x = 0; x < width; ++x, in += Bpp, out += 3) {
            if constexpr (Bpp >= 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            } else {
                out[0] = out[1] = out[2] = in[0];
            }
        }
    } else if constexpr (Bpp == 1) {
        std::memcpy(out, in, width);
    } else {
        for (std::size_t x = 0; x < width; ++x)
            out[x] = in[x * Bpp];
    }
}

// Unfilters the inflated rows (each a filter byte and width * Bpp bytes) into
// the result's rows, `out` and every outRowBytes bytes after it; false on a
// filter that does not exist. Each file row is unfiltered into a row buffer
// before its result row is written, so `out` may be `rows` itself when a
// result row is no longer than a file row: result row y then ends before
// file row y + 1 begins.
template <int Bpp>
bool unfilterRows(const std::uint8_t* rows, int height, int width, bool colour, std::uint8_t* out,
                  std::size_t outRowBytes) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * Bpp, stride = rowBytes + 1;
    // This row and the one above it; the row above the first is all zero.
    std::vector<std::uint8_t> buffers(2 * rowBytes, 0);
    std::uint8_t* above = buffers.data();
    std::uint8_t* row = above + rowBytes;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = rows + static_cast<std::size_t>(y) * stride;
        if (!unfilter<Bpp>(in[0], in + 1, row, above, rowBytes)) return false;
        convertRow<Bpp>(row, out + static_cast<std::size_t>(y) * outRowBytes,
                        static_cast<std::size_t>(width), colour);
        std::swap(above, row);
    }
    return true;
}

// The longest image-data chunk libpng reads for rows of rowBytesWithFilter
// bytes (its own estimate of the compressed rows' size, at most 2^31 - 1).
std::size_t libpngImageDataLimit(std::size_t rowBytesWithFilter, std::size_t height) {
    constexpr std::size_t kMax31 = 0x7fffffff;
    std::size_t limit =
        height > 0xffffffffu / rowBytesWithFilter ? kMax31 : height * rowBytesWithFilter;
    const std::size_t factor = std::min<std::size_t>(rowBytesWithFilter, 32566);
    limit += 6 + 5 * (limit / factor + 1);
    return std::min(limit, kMax31);
}

// Inflates the image data and unfilters it into the result; std::nullopt
// when the data does not inflate to exactly the rows or holds a filter that
// does not exist.
std::optional<cv::Mat> inflateAndUnfilter(const std::vector<Chunk>& imageData, std::uint32_t width,
                                          std::uint32_t height, int bpp, bool colour) {
    // The image data as one zlib stream.
    std::vector<std::uint8_t> joined;
    const std::uint8_t* stream = imageData.front().data;
    std::size_t streamBytes = imageData.front().length;
    if (imageData.size() > 1) {
        streamBytes = 0;
        for (const Chunk& c : imageData)
            streamBytes += c.length;
        joined.resize(streamBytes);
        std::size_t at = 0;
        for (const Chunk& c : imageData) {
            if (c.length != 0) std::memcpy(joined.data() + at, c.data, c.length);
            at += c.length;
        }
        stream = joined.data();
    }

    const std::size_t rowBytes = static_cast<std::size_t>(width) * bpp;
    const std::size_t inflatedBytes = (rowBytes + 1) * height;
    const int channels = colour ? 3 : 1;
    const std::size_t outRowBytes = static_cast<std::size_t>(width) * channels;
    const int w = static_cast<int>(width), hgt = static_cast<int>(height);
    // RGB read as colour and grey as grey inflate into the result's own
    // memory, with rows enough after the image for the filter bytes, and are
    // unfiltered in place; the other layouts into a buffer of their own.
    const bool inPlace = outRowBytes == rowBytes;
    cv::Mat image;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::uint8_t* rows = nullptr;
    if (inPlace) {
        const std::size_t extraRows = (height + outRowBytes - 1) / outRowBytes;
        image.create(hgt + static_cast<int>(extraRows), w, colour ? CV_8UC3 : CV_8UC1);
        rows = image.data;
    } else {
        image.create(hgt, w, colour ? CV_8UC3 : CV_8UC1);
        buffer = std::make_unique_for_overwrite<std::uint8_t[]>(inflatedBytes);
        rows = buffer.get();
    }

    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) return std::nullopt;
    std::size_t read = 0, written = 0;
    if (libdeflate_zlib_decompress_ex(decompressor.get(), stream, streamBytes, rows, inflatedBytes,
                                      &read, &written) != LIBDEFLATE_SUCCESS ||
        read != streamBytes || written != inflatedBytes)
        return std::nullopt;
    joined = {};

    bool ok = false;
    switch (bpp) {
        case 1:
            ok = unfilterRows<1>(rows, hgt, w, colour, image.data, outRowBytes);
            break;
        case 2:
            ok = unfilterRows<2>(rows, hgt, w, colour, image.data, outRowBytes);
            break;
        case 3:
            ok = unfilterRows<3>(rows, hgt, w, colour, image.data, outRowBytes);
            break;
        default:
            ok = unfilterRows<4>(rows, hgt, w, colour, image.data, outRowBytes);
            break;
    }
    if (!ok) return std::nullopt;
    // The rows after the image held the filter bytes: cut off, not kept as
    // rows outside a region of a larger image.
    if (inPlace) image.resize(static_cast<std::size_t>(hgt));
    return image;
}

}  // namespace

std::optional<cv::Mat> decodePngDirect(const std::uint8_t* data, std::size_t size, bool colour) {
    if (!isPng(data, size)) return std::nullopt;
    const auto header = chunkAt(data, size, 8);
    if (!header || !header->first.is("IHDR") || header->first.length != 13) return std::nullopt;
    const std::uint8_t* h = header->first.data;
    const std::uint32_t width = bigEndian(h), height = bigEndian(h + 4);
    const std::uint8_t depth = h[8], type = h[9];
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        std::uint64_t{width} * height > kMaxPixels)
        return std::nullopt;
    // 8 bits, not interlaced, grey only when grey is wanted.
    if (depth != 8 || h[10] != 0 || h[11] != 0 || h[12] != 0) return std::nullopt;
    if (type != kGrey && type != kGreyAlpha && !(colour && (type == kRgb || type == kRgba)))
        return std::nullopt;
    const int bpp = type == kGrey ? 1 : type == kGreyAlpha ? 2 : type == kRgb ? 3 : 4;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bpp;
    const std::size_t inflatedBytes = (rowBytes + 1) * height;

    // The image data's chunks, one run of them, and the end.
    std::vector<Chunk> imageData;
    bool imageDataEnded = false, ended = false;
    int ancillary = 0;
    const std::size_t imageDataLimit =
        std::max(kMaxChunkBytes, libpngImageDataLimit(rowBytes + 1, height));
    for (std::size_t pos = header->second; !ended;) {
        const auto chunk = chunkAt(data, size, pos);
        if (!chunk) return std::nullopt;
        const Chunk& c = chunk->first;
        pos = chunk->second;
        if (c.is("IDAT")) {
            if (imageDataEnded || c.length > imageDataLimit) return std::nullopt;
            imageData.push_back(c);
        } else if (c.is("IEND")) {
            if (c.length != 0 || imageData.empty()) return std::nullopt;
            ended = true;
        } else {
            if (c.critical() || c.length > kMaxChunkBytes || ++ancillary > kMaxCachedChunks)
                return std::nullopt;
            imageDataEnded = !imageData.empty();
        }
    }
    // zlib holds a stream to the window its header declares; libdeflate
    // reaches back 32 KiB whatever it says. Rows that fit a smaller window
    // cannot reach past it.
    const std::uint8_t* first = nullptr;
    for (const Chunk& c : imageData)
        if (c.length != 0) {
            first = c.data;
            break;
        }
    if (!first) return std::nullopt;
    const unsigned window = 1u << ((first[0] >> 4) + 8);
    if (window < (1u << 15) && inflatedBytes > window) return std::nullopt;

    // A buffer that cannot be had here leaves the file to libpng, which
    // needs less memory.
    try {
        return inflateAndUnfilter(imageData, width, height, bpp, colour);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}
