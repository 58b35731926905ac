// Cut-outs (the foreground with the matte as alpha), photographs read upright
// by their EXIF orientation, and colour profiles carried into the outputs.
#include <filesystem>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/MattingEngine.h"
#include "imageio/ExifOrientation.h"
#include "imageio/ImageFile.h"
#include "imageio/PngCodec.h"
#include "tests/support/TestSupport.h"
#include "tools/scenegen/SceneGenerator.h"

namespace {

namespace fs = std::filesystem;

// An engine that has matted a generated scene.
CMattingEngine mattedEngine() {
    const MattingScene scene = generateScene({96, 72, 4, 5});
    CMattingEngine engine;
    EXPECT_TRUE(engine.setInputImage(scene.image));
    EXPECT_TRUE(engine.setTrimap(scene.trimap));
    EXPECT_TRUE(engine.runWholeImage().ok());
    return engine;
}

// Alpha is the matte; the colour is the foreground's where alpha is above 0
// and black where it is 0.
void expectCutoutOf(const CMattingEngine& engine, const cv::Mat& read, bool transparentKept = true) {
    ASSERT_EQ(read.type(), CV_8UC4);
    const cv::Mat alpha = engine.getImage(kAlphaImage), foreground = engine.getImage(kForegroundImage);
    int transparent = 0, shown = 0;
    for (int y = 0; y < read.rows; ++y) {
        for (int x = 0; x < read.cols; ++x) {
            const cv::Vec4b p = read.at<cv::Vec4b>(y, x);
            const std::uint8_t a = alpha.at<std::uint8_t>(y, x);
            ASSERT_EQ(p[3], a) << x << "," << y;
            const cv::Vec3b f = a ? foreground.at<cv::Vec3b>(y, x) : cv::Vec3b(0, 0, 0);
            if (a || transparentKept) {
                ASSERT_EQ(cv::Vec3b(p[0], p[1], p[2]), f) << x << "," << y;
            }
            ++(a ? shown : transparent);
        }
    }
    EXPECT_GT(transparent, 0);
    EXPECT_GT(shown, 0);
}

TEST(Cutout, FormatsWithAlphaKeepItAndOthersAreRefused) {
    const CMattingEngine engine = mattedEngine();
    TempDir dir;
    for (const char* name : {"cut.png", "cut.tif", "cut.tiff", "cut.webp"}) {
        ASSERT_TRUE(writeCutoutFile(dir.file(name), engine.cutout())) << name;
        // Lossless WebP keeps every visible colour; under alpha 0 its encoder
        // stores colours of its own that compress better (never the photograph's).
        SCOPED_TRACE(name);
        expectCutoutOf(engine, cv::imread(dir.file(name), cv::IMREAD_UNCHANGED),
                       std::string(name) != "cut.webp");
    }
    for (const char* name : {"cut.jpg", "cut.bmp", "cut"}) {
        const Status refused = writeCutoutFile(dir.file(name), engine.cutout());
        EXPECT_EQ(refused.code(), StatusCode::Unsupported) << name;
        EXPECT_NE(refused.reason().find("PNG, TIFF or WebP"), std::string::npos) << refused.reason();
        EXPECT_FALSE(fs::exists(dir.file(name)));
    }
    EXPECT_TRUE(CMattingEngine().cutout().empty());
}

// The batch program writes the cut-out beside the matte, with the switches in
// any order; the matte is the same as without it; a format without alpha is
// refused before anything is written.
TEST(Cutout, BatchWritesTheCutoutBesideTheMatte) {
    TempDir dir;
    const MattingScene scene = generateScene({64, 48, 2, 4});
    const std::string image = writeImage(dir, "image.png", scene.image);
    const std::string trimap = writeImage(dir, "trimap.png", scene.trimap);
    ASSERT_EQ(runQuillfen({"-i", image, "-t", trimap, "-o", dir.file("plain.png")}).exitStatus, 0);
    const cv::Mat plain = cv::imread(dir.file("plain.png"), cv::IMREAD_UNCHANGED);
    const std::vector<std::vector<std::string>> commandLines = {
        {"-i", image, "--cutout", dir.file("a.png"), "-t", trimap, "-o", dir.file("ma.png")},
        {"--cutout", dir.file("b.webp"), "-o", dir.file("mb.png"), "-i", image, "-t", trimap,
         "--improve-fg"},
    };
    for (const auto& arguments : commandLines) {
        const ProcessResult run = runQuillfen(arguments);
        ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
        EXPECT_EQ(run.output.rfind("Done. Processing time : ", 0), 0u);
        const std::string matte = arguments[arguments[0] == "-i" ? 7 : 3];
        const std::string cut = arguments[arguments[0] == "-i" ? 3 : 1];
        EXPECT_EQ(matBytes(cv::imread(matte, cv::IMREAD_UNCHANGED)), matBytes(plain));
        std::vector<cv::Mat> planes;
        cv::split(cv::imread(cut, cv::IMREAD_UNCHANGED), planes);
        ASSERT_EQ(planes.size(), 4u);
        EXPECT_EQ(matBytes(planes[3]), matBytes(plain));
    }
    const ProcessResult jpeg =
        runQuillfen({"-i", image, "-t", trimap, "-o", dir.file("mc.png"), "--cutout", dir.file("c.jpg")});
    EXPECT_EQ(jpeg.exitStatus, 1);
    EXPECT_EQ(jpeg.output, "Error : Cannot save cut-out image\n");
    EXPECT_NE(jpeg.errors.find("PNG, TIFF or WebP"), std::string::npos) << jpeg.errors;
    EXPECT_FALSE(fs::exists(dir.file("mc.png")));
    EXPECT_FALSE(fs::exists(dir.file("c.jpg")));
}

// An EXIF block (a TIFF structure) holding one orientation.
std::vector<std::uint8_t> exifWithOrientation(int orientation, bool prefix) {
    std::vector<std::uint8_t> exif;
    if (prefix) exif = {'E', 'x', 'i', 'f', 0, 0};
    const std::uint8_t tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8,                     // header, directory at 8
                                 0, 1,                                            // one entry
                                 0x01, 0x12, 0, 3, 0, 0, 0, 1,                    // orientation, short, 1
                                 0, static_cast<std::uint8_t>(orientation), 0, 0,  // its value
                                 0, 0, 0, 0};                                     // no next directory
    exif.insert(exif.end(), std::begin(tiff), std::end(tiff));
    return exif;
}

// The file with its orientation: a PNG gets an eXIf chunk after its header,
// a JPEG an APP1 segment after its start.
std::vector<std::uint8_t> withOrientation(std::vector<std::uint8_t> file, int orientation) {
    if (file[0] == 0x89) {
        std::vector<std::uint8_t> chunk;
        appendPngChunk(chunk, "eXIf", exifWithOrientation(orientation, false),
                       static_cast<std::uint32_t>(exifWithOrientation(orientation, false).size()));
        file.insert(file.begin() + 33, chunk.begin(), chunk.end());  // signature and IHDR: 33 bytes
    } else {
        const std::vector<std::uint8_t> exif = exifWithOrientation(orientation, true);
        std::vector<std::uint8_t> segment = {0xff, 0xe1, static_cast<std::uint8_t>((exif.size() + 2) >> 8),
                                             static_cast<std::uint8_t>(exif.size() + 2)};
        segment.insert(segment.end(), exif.begin(), exif.end());
        file.insert(file.begin() + 2, segment.begin(), segment.end());
    }
    return file;
}

// The upright picture of stored pixels, as each EXIF orientation value means it.
cv::Mat expectedUpright(const cv::Mat& stored, int orientation) {
    cv::Mat out;
    switch (orientation) {
        case 2: cv::flip(stored, out, 1); break;                                  // mirrored
        case 3: cv::rotate(stored, out, cv::ROTATE_180); break;
        case 4: cv::flip(stored, out, 0); break;                                  // mirrored vertically
        case 5: cv::rotate(stored, out, cv::ROTATE_90_CLOCKWISE); cv::flip(out, out, 1); break;
        case 6: cv::rotate(stored, out, cv::ROTATE_90_CLOCKWISE); break;
        case 7: cv::rotate(stored, out, cv::ROTATE_90_COUNTERCLOCKWISE); cv::flip(out, out, 1); break;
        case 8: cv::rotate(stored, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
        default: out = stored.clone();
    }
    return out;
}

// All eight orientations on a small picture that looks different every way
// it is turned: read upright from a PNG and a JPEG (the JPEG as OpenCV's own
// reader turns it); a trimap made for the upright picture is accepted, one
// made for the stored one refused.
TEST(Orientation, EveryOrientationReadsUpright) {
    cv::Mat stored(6, 10, CV_8UC3);
    for (int y = 0; y < stored.rows; ++y)
        for (int x = 0; x < stored.cols; ++x)
            stored.at<cv::Vec3b>(y, x) = cv::Vec3b(20 * x, 40 * y, 200 - 15 * x - 10 * y);
    std::vector<std::uint8_t> png, jpeg;
    ASSERT_TRUE(cv::imencode(".png", stored, png));
    ASSERT_TRUE(cv::imencode(".jpg", stored, jpeg, {cv::IMWRITE_JPEG_QUALITY, 100}));
    TempDir dir;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        cv::Mat read;
        const std::vector<std::uint8_t> turnedPng = withOrientation(png, orientation);
        ImageMetadata metadata;
        ASSERT_TRUE(decodeImageFile(turnedPng.data(), turnedPng.size(), true, read, {}, "png", &metadata));
        EXPECT_EQ(metadata.orientation, orientation);
        EXPECT_EQ(matBytes(read), matBytes(expectedUpright(stored, orientation))) << orientation;

        const std::vector<std::uint8_t> turnedJpeg = withOrientation(jpeg, orientation);
        ASSERT_TRUE(decodeImageFile(turnedJpeg.data(), turnedJpeg.size(), true, read));
        const cv::Mat theirs = cv::imdecode(turnedJpeg, cv::IMREAD_COLOR);
        EXPECT_EQ(matBytes(read), matBytes(theirs)) << orientation;

        // The trimap is matched to the upright picture.
        writeBytes(dir.file("photo.png"), turnedPng);
        CMattingEngine engine;
        ASSERT_TRUE(engine.loadInputImage(dir.file("photo.png")));
        const cv::Mat upright = expectedUpright(stored, orientation);
        EXPECT_EQ(engine.width(), upright.cols);
        ASSERT_TRUE(engine.loadTrimap(writeImage(dir, "upright.png", cv::Mat(upright.size(), CV_8UC1, cv::Scalar(128)))));
        if (swapsSides(orientation)) {
            EXPECT_EQ(engine.loadTrimap(writeImage(dir, "stored.png", cv::Mat(stored.size(), CV_8UC1, cv::Scalar(128)))).code(),
                      StatusCode::WrongSize);
        }
    }
    EXPECT_EQ(readExifOrientation(png.data(), png.size()), 1);
}

// A small valid ICC profile: a header and one tag, a text of varied letters
// (long enough that its compressed form is not shorter than libpng accepts).
std::vector<std::uint8_t> smallProfile() {
    constexpr std::size_t kText = 404, kSize = 144 + 8 + kText;
    std::vector<std::uint8_t> p(kSize, 0);
    auto put = [&](std::size_t at, const char* text) { std::copy(text, text + 4, p.begin() + at); };
    auto put32 = [&](std::size_t at, std::size_t value) {
        for (int k = 0; k < 4; ++k) p[at + k] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
    };
    put32(0, kSize);
    p[8] = 2, p[9] = 0x10;  // version 2.1
    put(12, "mntr"), put(16, "RGB "), put(20, "XYZ "), put(36, "acsp"), put(80, "QFTS");
    const std::uint8_t d50[] = {0, 0, 0xf6, 0xd6, 0, 1, 0, 0, 0, 0, 0xd3, 0x2d};
    std::copy(std::begin(d50), std::end(d50), p.begin() + 68);
    put32(128, 1);                                  // one tag:
    put(132, "cprt"), put32(136, 144), put32(140, 8 + kText);
    put(144, "text");
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < kText; ++i) {
        state = state * 1103515245u + 12345u;
        p[152 + i] = static_cast<std::uint8_t>('!' + (state >> 16) % 90);
    }
    return p;
}

// A photograph's colour profile goes into the composite and the cut-out, byte
// for byte, and never into the matte.
TEST(ColourProfile, TheInputsProfileIsCarriedIntoThePngOutputs) {
    TempDir dir;
    const MattingScene scene = generateScene({64, 48, 2, 4});
    std::vector<std::uint8_t> png;
    const std::vector<std::uint8_t> profile = smallProfile();
    ASSERT_TRUE(encodePng(scene.image, png, profile));
    writeBytes(dir.file("photo.png"), png);
    ASSERT_EQ(readPngProfile(png.data(), png.size()), profile);

    const std::string trimap = writeImage(dir, "trimap.png", scene.trimap);
    const ProcessResult run = runQuillfen({"-i", dir.file("photo.png"), "-t", trimap, "-o",
                                           dir.file("matte.png"), "--cutout", dir.file("cut.png")});
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const auto cut = readBytes(dir.file("cut.png")), matte = readBytes(dir.file("matte.png"));
    EXPECT_EQ(readPngProfile(cut.data(), cut.size()), profile);
    EXPECT_TRUE(readPngProfile(matte.data(), matte.size()).empty());

    CMattingEngine engine;
    ASSERT_TRUE(engine.loadInputImage(dir.file("photo.png")));
    EXPECT_EQ(engine.inputProfile(), profile);
    ASSERT_TRUE(engine.loadTrimap(trimap));
    ASSERT_TRUE(engine.runWholeImage().ok());
    ASSERT_TRUE(writeImageFile(dir.file("composite.png"), engine.getImage(kCompositeImage),
                               engine.inputProfile()));
    const auto composite = readBytes(dir.file("composite.png"));
    EXPECT_EQ(readPngProfile(composite.data(), composite.size()), profile);

    // A profile that does not describe RGB colours, or one libpng refuses, is
    // left out; the picture is saved all the same.
    std::vector<std::uint8_t> grey = profile, broken = profile;
    std::copy_n("GRAY", 4, grey.begin() + 16);
    std::copy_n("xxxx", 4, broken.begin() + 36);
    for (const auto& odd : {grey, broken}) {
        ASSERT_TRUE(writeImageFile(dir.file("odd.png"), scene.image, odd));
        const auto written = readBytes(dir.file("odd.png"));
        EXPECT_TRUE(readPngProfile(written.data(), written.size()).empty());
        EXPECT_EQ(matBytes(cv::imread(dir.file("odd.png"))), matBytes(scene.image));
    }
}

// Other sources read as 8-bit colour: 16-bit samples keep their high byte,
// grey is spread to three channels, alpha is dropped.
TEST(Sources, SixteenBitGreyAndAlphaReadAsEightBitColour) {
    TempDir dir;
    cv::Mat deep(4, 5, CV_16UC3);
    cv::randu(deep, 0, 65536);
    ASSERT_TRUE(cv::imwrite(dir.file("deep.tif"), deep));
    cv::Mat read;
    ASSERT_TRUE(readImageFile(dir.file("deep.tif"), true, read));
    // As OpenCV's reader reduces it (a 16-bit PNG keeps its samples' high byte).
    EXPECT_EQ(matBytes(read), matBytes(cv::imread(dir.file("deep.tif"), cv::IMREAD_COLOR)));
    cv::Mat deepPng(4, 5, CV_16UC3);
    cv::randu(deepPng, 0, 65536);
    ASSERT_TRUE(readImageFile(writeImage(dir, "deep.png", deepPng), true, read));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(read.at<cv::Vec3b>(y, x)[c], deepPng.at<cv::Vec3w>(y, x)[c] >> 8);
    const cv::Mat grey(4, 5, CV_8UC1, cv::Scalar(77));
    ASSERT_TRUE(readImageFile(writeImage(dir, "grey.png", grey), true, read));
    EXPECT_EQ(read.at<cv::Vec3b>(2, 2), cv::Vec3b(77, 77, 77));
    const cv::Mat withAlpha(4, 5, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    ASSERT_TRUE(readImageFile(writeImage(dir, "alpha.png", withAlpha), true, read));
    EXPECT_EQ(read.type(), CV_8UC3);
    EXPECT_EQ(read.at<cv::Vec3b>(2, 2), cv::Vec3b(1, 2, 3));
}

}  // namespace
