#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "imageio/PngCodec.h"
#include "imageio/PngDirectDecode.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// How a test PNG is written: layout, the one row filter every row uses
// (libpng's adaptive choice when negative), the most bytes per image-data
// chunk, and chunks added before the image data.
struct Encoding {
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    int filter = -1;
    int chunkBytes = 8192;
    bool interlaced = false;
    bool ancillaryChunks = false;
};

int channelsOf(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY:
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_PALETTE:
            return 1;
        default:
            return 4;
    }
}

void appendTo(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A width x height PNG of seeded samples: smooth gradients with noise, so
// that every filter has something to predict.
Bytes encode(const Encoding& e, int width, int height, unsigned seed = 5) {
    std::mt19937 random(seed);
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendTo, [](png_structp) {});
    png_set_IHDR(png, info, width, height, e.depth, e.colourType,
                 e.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(256);
    if (e.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (png_color& c : palette)
            c = {static_cast<png_byte>(random()), static_cast<png_byte>(random()),
                 static_cast<png_byte>(random())};
        png_set_PLTE(png, info, palette.data(), 256);
    }
    png_text text{};
    char key[] = "Comment", value[] = "test";
    if (e.ancillaryChunks) {
        png_set_gAMA(png, info, 0.6);
        png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = key;
        text.text = value;
        png_set_text(png, info, &text, 1);
    }
    if (e.filter >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE << e.filter);
    png_set_compression_buffer_size(png, static_cast<std::size_t>(e.chunkBytes));
    png_write_info(png, info);
    const int bytesPerSample = e.depth == 16 ? 2 : 1;
    const std::size_t rowBytes =
        static_cast<std::size_t>(width) * channelsOf(e.colourType) * bytesPerSample;
    std::vector<Bytes> rows(static_cast<std::size_t>(height), Bytes(rowBytes));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < height; ++y) {
        Bytes& row = rows[static_cast<std::size_t>(y)];
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>(3 * y + static_cast<int>(i) / 2 + random() % 9);
        pointers.push_back(row.data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

cv::Mat openCvDecode(const Bytes& bytes, bool colour) {
    return cv::imdecode(
        bytes, (colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE) | cv::IMREAD_IGNORE_ORIENTATION);
}

std::uint32_t bigEndian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void putBigEndian(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Offset of the first chunk named `type`, or 0.
std::size_t findChunk(const Bytes& png, const char* type) {
    for (std::size_t pos = 8; pos + 12 <= png.size(); pos += 12 + bigEndian(&png[pos]))
        if (std::memcmp(&png[pos + 4], type, 4) == 0) return pos;
    return 0;
}

// Inserts a chunk before the one at `pos`, with a valid checksum.
void insertChunk(Bytes& png, std::size_t pos, const char* type, const Bytes& data) {
    Bytes chunk(12 + data.size());
    putBigEndian(chunk.data(), static_cast<std::uint32_t>(data.size()));
    std::memcpy(&chunk[4], type, 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    const uLong crc = crc32(crc32(0, nullptr, 0), &chunk[4], static_cast<uInt>(4 + data.size()));
    putBigEndian(&chunk[8 + data.size()], static_cast<std::uint32_t>(crc));
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(pos), chunk.begin(), chunk.end());
}

}  // namespace

// Each row filter, alone and mixed, over every layout the direct decoder
// takes, in colour and in grey, with the image data in one chunk or many and
// ancillary chunks it passes over: exactly the pixels libpng gives (and
// OpenCV's reader).
TEST(PngDirectDecode, GivesLibpngsPixelsForEveryFilterAndLayout) {
    struct Layout {
        int colourType;
        std::vector<bool> colours;  // the reads the direct decoder takes
    };
    const Layout layouts[] = {{PNG_COLOR_TYPE_RGB, {true}},
                              {PNG_COLOR_TYPE_RGB_ALPHA, {true}},
                              {PNG_COLOR_TYPE_GRAY, {true, false}},
                              {PNG_COLOR_TYPE_GRAY_ALPHA, {true, false}}};
    // Single rows and columns too: a tall image needs the most room after
    // its rows for the filter bytes when it is unfiltered in place.
    const cv::Size sizes[] = {{53, 37}, {1, 40}, {40, 1}};
    for (const Layout& layout : layouts)
        for (int filter = -1; filter <= 4; ++filter)
            for (const int chunkBytes : {1 << 20, 97})
                for (const cv::Size size : sizes) {
                    Encoding e;
                    e.colourType = layout.colourType;
                    e.filter = filter;
                    e.chunkBytes = chunkBytes;
                    e.ancillaryChunks = chunkBytes == 97;
                    const Bytes png = encode(e, size.width, size.height);
                    for (const bool colour : layout.colours) {
                        SCOPED_TRACE("type " + std::to_string(layout.colourType) + " filter " +
                                     std::to_string(filter) + " chunk " +
                                     std::to_string(chunkBytes) + " size " +
                                     std::to_string(size.width) + "x" +
                                     std::to_string(size.height) + (colour ? " colour" : " grey"));
                        const auto direct = decodePngDirect(png.data(), png.size(), colour);
                        ASSERT_TRUE(direct.has_value());
                        const cv::Mat expected =
                            decodePngWithLibpng(png.data(), png.size(), colour);
                        ASSERT_EQ(direct->type(), expected.type());
                        ASSERT_EQ(direct->size(), expected.size());
                        EXPECT_FALSE(direct->isSubmatrix());
                        EXPECT_EQ(matBytes(*direct), matBytes(expected));
                        EXPECT_EQ(matBytes(*direct), matBytes(openCvDecode(png, colour)));
                    }
                }
}

// What it does not take, or what is not plainly valid, it leaves to libpng,
// whose answer decodePng() then gives: the same pixels, or nothing.
TEST(PngDirectDecode, LeavesEverythingElseToLibpng) {
    const Bytes rgb = encode({}, 40, 30);
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        bool colour;
    };
    const Case cases[] = {
        {"colour read as grey", [&] { return rgb; }, false},
        {"interlaced", [] { return encode({.interlaced = true}, 40, 30); }, true},
        {"16 bits", [] { return encode({.depth = 16}, 40, 30); }, true},
        {"palette", [] { return encode({.colourType = PNG_COLOR_TYPE_PALETTE}, 40, 30); }, true},
        {"damaged image data",
         [&] {
             Bytes b = rgb;
             b[findChunk(b, "IDAT") + 20] ^= 0x40;
             return b;
         },
         true},
        {"damaged ancillary chunk",
         [&] {
             Bytes b = rgb;
             insertChunk(b, findChunk(b, "IDAT"), "tEXt", Bytes{'a', 0, 'b'});
             b[findChunk(b, "tEXt") + 9] ^= 1;
             return b;
         },
         true},
        {"suggested palette in a colour image",
         [&] {
             Bytes b = rgb;
             insertChunk(b, findChunk(b, "IDAT"), "PLTE", Bytes(6, 7));
             return b;
         },
         true},
        {"image data split by another chunk",
         [] {
             Bytes b = encode({.chunkBytes = 200}, 40, 30);
             const std::size_t first = findChunk(b, "IDAT");
             insertChunk(b, first + 12 + bigEndian(&b[first]), "tEXt", Bytes{'a', 0, 'b'});
             return b;
         },
         true},
        {"a window smaller than the rows",
         [] {
             // A 256-byte window over 40 x 30 RGB rows: zlib refuses the
             // distances that reach past it.
             Bytes b = encode({}, 40, 30);
             const std::size_t idat = findChunk(b, "IDAT");
             const std::uint32_t length = bigEndian(&b[idat]);
             std::uint8_t* zlib = &b[idat + 8];
             zlib[0] = 0x08;
             const int level = zlib[1] & 0xe0;
             zlib[1] = static_cast<std::uint8_t>(level + (31 - (0x0800 + level) % 31) % 31);
             const uLong crc = crc32(crc32(0, nullptr, 0), &b[idat + 4], 4 + length);
             putBigEndian(&b[idat + 8 + length], static_cast<std::uint32_t>(crc));
             return b;
         },
         true},
        {"an image-data chunk longer than libpng reads",
         [] {
             // A 1 x 1 grey picture whose stream is padded with empty stored
             // blocks to 9 MiB.
             Bytes b = encode({.colourType = PNG_COLOR_TYPE_GRAY}, 1, 1);
             const std::size_t idat = findChunk(b, "IDAT");
             Bytes padded = {0x78, 0x01};
             for (int i = 0; i < (9 << 20) / 5; ++i)
                 padded.insert(padded.end(), {0x00, 0x00, 0x00, 0xff, 0xff});
             // The row's two bytes (filter 0, sample 7) in a last stored block.
             padded.insert(padded.end(), {0x01, 0x02, 0x00, 0xfd, 0xff, 0x00, 0x07});
             const Bytes row = {0, 7};
             const uLong adler = adler32(adler32(0, nullptr, 0), row.data(), 2);
             padded.resize(padded.size() + 4);
             putBigEndian(&padded[padded.size() - 4], static_cast<std::uint32_t>(adler));
             b.erase(b.begin() + static_cast<std::ptrdiff_t>(idat),
                     b.begin() + static_cast<std::ptrdiff_t>(idat + 12 + bigEndian(&b[idat])));
             insertChunk(b, idat, "IDAT", padded);
             return b;
         },
         false},
        {"no end",
         [&] {
             Bytes b = rgb;
             b.resize(findChunk(b, "IEND"));
             return b;
         },
         true},
        {"image data one row short",
         [] {
             Bytes b = encode({}, 40, 30);
             putBigEndian(&b[20], 31);  // the header claims a row more than the data holds
             const uLong crc = crc32(crc32(0, nullptr, 0), &b[12], 17);
             putBigEndian(&b[29], static_cast<std::uint32_t>(crc));
             return b;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes png = c.make();
        EXPECT_FALSE(decodePngDirect(png.data(), png.size(), c.colour).has_value());
        const cv::Mat expected = decodePngWithLibpng(png.data(), png.size(), c.colour);
        const cv::Mat decoded = decodePng(png.data(), png.size(), c.colour);
        ASSERT_EQ(decoded.empty(), expected.empty());
        if (!expected.empty()) {
            EXPECT_EQ(matBytes(decoded), matBytes(expected));
        }
    }
}
