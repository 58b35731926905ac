#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "imageio/ImageFile.h"
#include "support/TestSupport.h"

namespace {

// The image read, or an empty Mat when reading failed.
cv::Mat readImage(const std::string& path, bool colour) {
    cv::Mat image;
    readImageFile(path, colour, image);
    return image;
}

// One PNG layout: colour type, bit depth, interlacing, and whether it
// carries a tRNS chunk.
struct PngLayout {
    const char* name;
    int colourType;
    int depth;
    bool interlaced;
    bool transparency;
};

// Writes a PNG of the layout filled with seeded random samples, through
// libpng directly, so every layout can be made.
void writeLayout(const std::string& path, const PngLayout& layout, int width, int height) {
    std::mt19937 random(7);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, layout.depth, layout.colourType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(1u << std::min(layout.depth, 8));
    if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (png_color& c : palette)
            c = {static_cast<png_byte>(random()), static_cast<png_byte>(random()),
                 static_cast<png_byte>(random())};
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    std::vector<png_byte> alphas(palette.size(), 128);
    png_color_16 transparent{0, 10, 20, 30, 40};
    if (layout.transparency)
        png_set_tRNS(png, info, alphas.data(), layout.colourType == PNG_COLOR_TYPE_PALETTE ? 3 : 0,
                     &transparent);
    png_write_info(png, info);
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(rowBytes));
    std::vector<png_bytep> pointers;
    for (auto& row : rows) {
        for (png_byte& b : row)
            b = static_cast<png_byte>(random());
        pointers.push_back(row.data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

const PngLayout kLayouts[] = {
    {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
    {"rgb8_interlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
    {"rgb8_trns", PNG_COLOR_TYPE_RGB, 8, false, true},
    {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false},
    {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
    {"grey2", PNG_COLOR_TYPE_GRAY, 2, false, false},
    {"grey4", PNG_COLOR_TYPE_GRAY, 4, true, false},
    {"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
    {"grey8_trns", PNG_COLOR_TYPE_GRAY, 8, false, true},
    {"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false},
    {"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
    {"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
    {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
    {"palette8_trns", PNG_COLOR_TYPE_PALETTE, 8, true, true},
};

cv::Mat openCvRead(const std::string& path, bool colour) {
    return cv::imread(
        path, (colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE) | cv::IMREAD_IGNORE_ORIENTATION);
}

}  // namespace

// Every PNG layout reads, in colour and in grey, to exactly the pixels
// OpenCV's reader gives.
TEST(ImageFile, PngLayoutsReadAsOpenCvReadsThem) {
    TempDir dir;
    for (const PngLayout& layout : kLayouts) {
        const std::string path = dir.file(std::string(layout.name) + ".png");
        writeLayout(path, layout, 67, 41);
        for (const bool colour : {true, false}) {
            const cv::Mat expected = openCvRead(path, colour);
            ASSERT_FALSE(expected.empty()) << layout.name;
            const cv::Mat read = readImage(path, colour);
            ASSERT_EQ(read.type(), expected.type()) << layout.name << " colour " << colour;
            ASSERT_EQ(read.size(), expected.size()) << layout.name;
            EXPECT_EQ(matBytes(read), matBytes(expected)) << layout.name << " colour " << colour;
        }
    }
}

TEST(ImageFile, PngWritesReadBackUnchanged) {
    TempDir dir;
    cv::Mat colour(29, 53, CV_8UC3), grey(29, 53, CV_8UC1);
    cv::randu(colour, 0, 256);
    cv::randu(grey, 0, 256);
    for (const auto& [name, image] : {std::pair{"c.png", colour}, std::pair{"g.PNG", grey}}) {
        const std::string path = dir.file(name);
        ASSERT_TRUE(writeImageFile(path, image)) << name;
        const cv::Mat back = cv::imread(path, cv::IMREAD_UNCHANGED);
        EXPECT_EQ(back.type(), image.type()) << name;
        EXPECT_EQ(matBytes(back), matBytes(image)) << name;
    }
    // Four channels are not ours to encode: the codecs module writes them.
    const cv::Mat bgra(5, 7, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    ASSERT_TRUE(writeImageFile(dir.file("a.png"), bgra));
    EXPECT_EQ(matBytes(cv::imread(dir.file("a.png"), cv::IMREAD_UNCHANGED)), matBytes(bgra));
}

// Other formats go through the codecs module both ways.
TEST(ImageFile, OtherFormatsGoThroughTheCodecsModule) {
    TempDir dir;
    cv::Mat image(31, 45, CV_8UC3);
    cv::randu(image, 0, 256);
    for (const char* name : {"x.bmp", "x.tif", "x.jpg", "x.ppm"}) {
        const std::string path = dir.file(name);
        ASSERT_TRUE(writeImageFile(path, image)) << name;
        for (const bool colour : {true, false})
            EXPECT_EQ(matBytes(readImage(path, colour)), matBytes(openCvRead(path, colour)))
                << name << " colour " << colour;
    }
    EXPECT_EQ(matBytes(readImage(dir.file("x.bmp"), true)), matBytes(image));
    EXPECT_FALSE(writeImageFile(dir.file("x.unknownformat"), image));
}

TEST(ImageFile, DamagedPngIsNotAnImage) {
    TempDir dir;
    cv::Mat image(40, 40, CV_8UC3);
    cv::randu(image, 0, 256);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(cv::imencode(".png", image, bytes));
    bytes[bytes.size() / 2] ^= 0x55;  // inside the image data: its checksum fails
    std::ofstream(dir.file("damaged.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    for (bool colour : {true, false}) {
        cv::Mat image;
        const Status read = readImageFile(dir.file("damaged.png"), colour, image);
        EXPECT_EQ(read.code(), StatusCode::Damaged);
        EXPECT_NE(read.reason().find("damaged.png"), std::string::npos) << read.reason();
        EXPECT_TRUE(image.empty());
    }
}
