/*
 * Tests CMattingEngine's loading, sizing, parameter checks and compositing, using files written
 * into a per-test TempDir or mats passed in directly. The first of input, trimap or background to
 * arrive sets the engine's size. A later trimap of another size is refused, while a background is
 * fitted. A failed load returns a StatusCode and a reason naming the file, and leaves the engine
 * as it was. Memory-growth checks show that files whose headers claim huge sizes are refused
 * before their pixels are decoded.
 */
#include "engine/MattingEngine.h"

#include <fstream>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "tests/support/TestSupport.h"
#include "tools/scenegen/SceneGenerator.h"

namespace {

// Each channel wraps at 256, so images up to 256 wide have distinct neighbouring pixels, and a
// misplaced, flipped or shifted copy fails the byte comparisons.
cv::Mat gradientImage(int w, int h) {
    cv::Mat image(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(x % 256, y % 256, (x + y) % 256);
    return image;
}

// Size and type are checked as well as bytes, because a 4×8 and an 8×4 mat can hold the same
// bytes.
bool sameImage(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && matBytes(a) == matBytes(b);
}

// Each TEST_F gets a fresh temporary directory and an empty engine.
class EngineFiles : public ::testing::Test {
  protected:
    TempDir dir;
    CMattingEngine engine;
};

TEST(Engine, NewEngineHoldsNothing) {
    CMattingEngine engine;
    // Before anything is loaded, every kind gives an empty image, including −1 and 7, which are
    // outside the kinds the engine serves.
    for (int kind = -1; kind <= 7; ++kind)
        EXPECT_TRUE(engine.getImage(kind).empty()) << kind;
    // −1 stands for "no size yet", before any image has set one.
    EXPECT_EQ(engine.width(), -1);
    EXPECT_EQ(engine.height(), -1);
    // With nothing loaded there is nothing to compose, so recomposite fails.
    EXPECT_FALSE(engine.recomposite());
    EXPECT_EQ(engine.params(), MattingParams{});
    EXPECT_EQ(engine.params().sensitivity, 0.05f);
    EXPECT_EQ(engine.params().maxSamples, 15);
    // (128, 128, 0) is the fill that later tests find in the uncovered parts of fitted backgrounds
    // and in composites with no background.
    EXPECT_EQ(engine.solidColour(), (std::array<std::uint8_t, 3>{128, 128, 0}));
    // Without a size there is nothing to fill, so no trimap is made.
    engine.createUnknownTrimap();
    EXPECT_TRUE(engine.getImage(kTrimapImage).empty());
}

TEST_F(EngineFiles, InputLoadSetsSizeAndUntintedOverlay) {
    const cv::Mat image = gradientImage(64, 48);
    ASSERT_TRUE(engine.loadInputImage(writeImage(dir, "in.png", image)));
    EXPECT_EQ(engine.width(), 64);
    EXPECT_EQ(engine.height(), 48);
    EXPECT_TRUE(sameImage(engine.getImage(kInputImage), image));
    EXPECT_TRUE(sameImage(engine.getImage(kEditingOverlayImage), image));
    // Untinted, the overlay is the input's own pixels: no second copy of a
    // large photograph (strokes paint on copies, see the editor's tests).
    EXPECT_EQ(engine.getImage(kEditingOverlayImage).data, engine.getImage(kInputImage).data);
    EXPECT_TRUE(engine.getImage(7).empty());
    EXPECT_TRUE(engine.getImage(-1).empty());
}

// An 8x4 JPEG whose EXIF orientation says "rotate 90 degrees", at `path`.
void writeTurnedJpeg(const std::string& path) {
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", gradientImage(8, 4), jpeg));
    const std::uint8_t exif[] = {
        0xFF, 0xE1, 0x00, 0x22,                          // APP1, 34 bytes with the length
        'E',  'x',  'i',  'f',  0,    0,                 // EXIF header
        'I',  'I',  0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,  // little-endian TIFF, IFD at 8
        0x01, 0x00,                                      // one entry
        0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,  // Orientation, SHORT, count 1
        0x06, 0x00, 0x00, 0x00,                          // value 6: rotate 90
        0x00, 0x00, 0x00, 0x00};                         // no further IFD
    // The APP1 segment goes right after the two-byte start-of-image marker, where readers look for
    // EXIF.
    jpeg.insert(jpeg.begin() + 2, std::begin(exif), std::end(exif));
    writeBytes(path, jpeg);
}

// A JPEG whose EXIF orientation says "rotate 90 degrees" is read upright, as
// OpenCV and every viewer show it: the trimap must be made for the upright
// picture.
TEST_F(EngineFiles, OrientationTagsAreApplied) {
    writeTurnedJpeg(dir.file("rotated.jpg"));
    // imread applies EXIF orientation by default, so it serves as the upright reference:
    // orientation 6 turns the 8-wide, 4-high stored picture into one 4 wide and 8 high.
    const cv::Mat upright = cv::imread(dir.file("rotated.jpg"));
    ASSERT_EQ(upright.size(), cv::Size(4, 8));
    ASSERT_TRUE(engine.loadInputImage(dir.file("rotated.jpg")));
    EXPECT_EQ(engine.width(), 4);
    EXPECT_EQ(engine.height(), 8);
    EXPECT_EQ(matBytes(engine.getImage(kInputImage)), matBytes(upright));
    // cv::Mat(4, 8) has 4 rows and 8 columns, the stored shape, so it no longer fits the upright
    // 4×8 picture.
    EXPECT_EQ(engine.loadTrimap(writeImage(dir, "stored.png", cv::Mat(4, 8, CV_8UC1, cv::Scalar(128))))
                  .code(),
              StatusCode::WrongSize);
    EXPECT_TRUE(
        engine.loadTrimap(writeImage(dir, "tri.png", cv::Mat(8, 4, CV_8UC1, cv::Scalar(128)))));
}

// Loading the image and the trimap together decodes them at the same time
// but must leave the engine and the statuses exactly as the two loads in
// turn do, whichever of them fails and why.
TEST_F(EngineFiles, LoadingTogetherMatchesLoadingInTurn) {
    const std::string image = writeImage(dir, "in.png", gradientImage(64, 48));
    const std::string trimap =
        writeImage(dir, "tri.png", cv::Mat(48, 64, CV_8UC1, cv::Scalar(128)));
    const std::string shortTrimap =
        writeImage(dir, "short.png", cv::Mat(47, 64, CV_8UC1, cv::Scalar(128)));
    const std::string huge = dir.file("huge.png");
    // The file holds only a header claiming 32768×32768 pixels.
    writeBytes(huge, headerOnlyImage(".png", 32768, 32768));
    writeBytes(dir.file("junk.png"), {1, 2, 3, 4, 5, 6, 7, 8});
    writeTurnedJpeg(dir.file("turned.jpg"));
    const std::string upright =
        writeImage(dir, "upright.png", cv::Mat(8, 4, CV_8UC1, cv::Scalar(128)));
    const std::string stored =
        writeImage(dir, "stored.png", cv::Mat(4, 8, CV_8UC1, cv::Scalar(128)));
    const struct {
        std::string input, trimap;
    } cases[] = {
        {image, trimap},
        {image, shortTrimap},
        {image, huge},
        {image, dir.file("missing.png")},
        {image, dir.file("junk.png")},
        {dir.file("missing.png"), trimap},
        {dir.file("junk.png"), trimap},
        {dir.file("turned.jpg"), upright},
        {dir.file("turned.jpg"), stored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " + " + c.trimap);
        CMattingEngine inTurn, together;
        const Status input = inTurn.loadInputImage(c.input);
        // As in a caller's own sequence, the trimap is loaded only when the input load succeeded;
        // otherwise its status stays a default Status, which the combined load must report too.
        const Status trimapStatus = input ? inTurn.loadTrimap(c.trimap) : Status{};
        CMattingEngine::InputAndTrimap both;
        // A negative growth is taken as "not measured", and the memory check below is then
        // skipped.
        const long growth =
            peakMemoryGrowthKb([&] { both = together.loadInputAndTrimap(c.input, c.trimap); });
        EXPECT_EQ(both.input.code(), input.code());
        EXPECT_EQ(both.input.reason(), input.reason());
        EXPECT_EQ(both.trimap.code(), trimapStatus.code());
        EXPECT_EQ(both.trimap.reason(), trimapStatus.reason());
        for (const int kind : {kInputImage, kTrimapImage})
            EXPECT_TRUE(sameImage(together.getImage(kind), inTurn.getImage(kind))) << kind;
        // The gigapixel header is refused before anything is decoded.
        if (c.trimap == huge && growth >= 0) {
            // One 8-bit channel at 32768×32768 would take 1 GiB, so growth under 64 MiB shows the
            // size was refused from the header.
            EXPECT_LT(growth, 64 * 1024);
        }
    }
}

TEST_F(EngineFiles, GreyInputIsReadAsColour) {
    ASSERT_TRUE(
        engine.loadInputImage(writeImage(dir, "grey.png", cv::Mat(5, 6, CV_8UC1, cv::Scalar(40)))));
    EXPECT_EQ(engine.getImage(kInputImage).type(), CV_8UC3);
}

TEST_F(EngineFiles, FailedLoadsReportTheCauseAndChangeNothing) {
    const cv::Mat image = gradientImage(64, 48);
    const cv::Mat trimap(48, 64, CV_8UC1, cv::Scalar(128));
    ASSERT_TRUE(engine.loadInputImage(writeImage(dir, "in.png", image)));
    ASSERT_TRUE(engine.loadTrimap(writeImage(dir, "tri.png", trimap)));

    {
        // The block closes the streams, so the files are complete before the loads read them.
        std::ofstream(dir.file("garbage.png")) << "not an image at all";
        std::ofstream truncated(dir.file("truncated.png"), std::ios::binary);
        const std::vector<std::uint8_t> whole = [&] {
            std::vector<std::uint8_t> bytes;
            cv::imencode(".png", image, bytes);
            return bytes;
        }();
        // Half of a valid PNG: the header reads but the pixel data ends early, which must be
        // reported as Damaged rather than as missing.
        truncated.write(reinterpret_cast<const char*>(whole.data()), whole.size() / 2);
        std::ofstream(dir.file("empty.png"));
    }
    struct Case {
        const char* name;
        StatusCode expected;
    };
    for (const Case c :
         {Case{"missing.png", StatusCode::FileMissing}, Case{"garbage.png", StatusCode::Damaged},
          Case{"truncated.png", StatusCode::Damaged}, Case{"empty.png", StatusCode::Damaged},
          Case{"", StatusCode::FileMissing}}) {
        // An empty name is tried as an empty path, which must be reported as FileMissing.
        const std::string path = *c.name ? dir.file(c.name) : std::string();
        for (const Status& status :
             {engine.loadInputImage(path), engine.loadTrimap(path), engine.loadBackground(path)}) {
            EXPECT_EQ(status.code(), c.expected) << c.name << ": " << status.reason();
            // The reason names the file.
            EXPECT_NE(status.reason().find(path), std::string::npos) << status.reason();
        }
    }
    // A directory exists but cannot be read as an image, so it is reported as Unreadable rather
    // than FileMissing.
    EXPECT_EQ(engine.loadInputImage(dir.path().string()).code(), StatusCode::Unreadable);
    // After every failed load, the earlier input and trimap are still there byte for byte, and no
    // background has been created.
    EXPECT_TRUE(sameImage(engine.getImage(kInputImage), image));
    EXPECT_TRUE(sameImage(engine.getImage(kTrimapImage), trimap));
    EXPECT_TRUE(engine.getImage(kBackgroundImage).empty());
    EXPECT_EQ(engine.width(), 64);
}

TEST_F(EngineFiles, TrimapOfAnotherSizeIsRejectedAndTheOldOneKept) {
    ASSERT_TRUE(engine.loadInputImage(writeImage(dir, "in.png", gradientImage(640, 480))));
    const cv::Mat trimap(480, 640, CV_8UC1, cv::Scalar(100));  // a level none of the codes
    ASSERT_TRUE(engine.loadTrimap(writeImage(dir, "tri.png", trimap)));
    // The level comes back as 100, so a loaded trimap is kept as its file's values.
    EXPECT_EQ(engine.getImage(kTrimapImage).at<std::uint8_t>(5, 5), 100);
    const Status refused =
        engine.loadTrimap(writeImage(dir, "short.png", cv::Mat(479, 640, CV_8UC1, cv::Scalar(0))));
    EXPECT_EQ(refused.code(), StatusCode::WrongSize);
    // The reason gives each size as width × height, the trimap first.
    EXPECT_EQ(refused.reason(), "the trimap is 640x479, the image 640x480");
    EXPECT_TRUE(sameImage(engine.getImage(kTrimapImage), trimap));
}

// A trimap file of another size than the image is refused from its header,
// before any pixel is decoded: this one has none, and claims a gigapixel.
TEST_F(EngineFiles, TrimapOfAnotherSizeIsRefusedFromItsHeader) {
    const cv::Mat trimap(48, 64, CV_8UC1, cv::Scalar(128));
    ASSERT_TRUE(engine.loadInputImage(writeImage(dir, "in.png", gradientImage(64, 48))));
    ASSERT_TRUE(engine.loadTrimap(writeImage(dir, "tri.png", trimap)));
    for (const char* extension : {".png", ".jpg", ".bmp"}) {
        const std::string huge = dir.file(std::string("huge") + extension);
        writeBytes(huge, headerOnlyImage(extension, 32768, 32768));
        Status refused;
        const long growth = peakMemoryGrowthKb([&] { refused = engine.loadTrimap(huge); });
        EXPECT_EQ(refused.code(), StatusCode::WrongSize) << extension << ": " << refused.reason();
        EXPECT_EQ(refused.reason(), "the trimap is 32768x32768, the image 64x48");
        if (growth >= 0) {
            EXPECT_LT(growth, 64 * 1024) << extension;
        }
    }
    // None of the refused headers replaced the trimap loaded before them.
    EXPECT_TRUE(sameImage(engine.getImage(kTrimapImage), trimap));

    // Without an image any size is a trimap's, up to what the process can have.
    CMattingEngine empty;
    const std::string absurd = dir.file("absurd.png");
    writeBytes(absurd, headerOnlyImage(".png", 1000000, 1000000));
    // With no image there is no size to compare, so a header claiming 10^12 pixels reaches
    // allocation and fails with OutOfMemory, leaving the engine still without a size.
    EXPECT_EQ(empty.loadTrimap(absurd).code(), StatusCode::OutOfMemory);
    EXPECT_EQ(empty.width(), -1);
}

TEST(EngineMemory, ImagesFromMemoryAreCopiedAndChecked) {
    CMattingEngine engine;
    cv::Mat image = gradientImage(32, 24);
    ASSERT_TRUE(engine.setInputImage(image));
    // Changing the caller's mat afterwards leaves the engine's pixels as they were, so
    // setInputImage must copy them.
    image.setTo(cv::Scalar(1, 2, 3));  // the caller's pixels are not the engine's
    EXPECT_TRUE(sameImage(engine.getImage(kInputImage), gradientImage(32, 24)));
    // A 3-channel trimap is refused as Unsupported and a trimap 20 rows high as WrongSize; an
    // empty input is Unsupported.
    EXPECT_EQ(engine.setTrimap(cv::Mat(24, 32, CV_8UC3)).code(), StatusCode::Unsupported);
    EXPECT_EQ(engine.setTrimap(cv::Mat(20, 32, CV_8UC1)).code(), StatusCode::WrongSize);
    EXPECT_EQ(engine.setInputImage(cv::Mat()).code(), StatusCode::Unsupported);
    EXPECT_TRUE(engine.setTrimap(cv::Mat(24, 32, CV_8UC1, cv::Scalar(128))));
    // An 8×8 background is fitted to the engine's 32×24 size rather than refused.
    EXPECT_TRUE(engine.setBackground(gradientImage(8, 8)));
    EXPECT_EQ(engine.getImage(kBackgroundImage).size(), cv::Size(32, 24));
}

TEST_F(EngineFiles, TrimapOrBackgroundDefinesTheSizeWithoutInput) {
    ASSERT_TRUE(
        engine.loadTrimap(writeImage(dir, "tri.png", cv::Mat(7, 9, CV_8UC1, cv::Scalar(0)))));
    EXPECT_EQ(engine.width(), 9);
    EXPECT_EQ(engine.height(), 7);
    CMattingEngine other;
    ASSERT_TRUE(other.loadBackground(writeImage(dir, "bg.png", gradientImage(5, 4))));
    EXPECT_EQ(other.width(), 5);
    EXPECT_EQ(other.height(), 4);
}

TEST_F(EngineFiles, BackgroundIsFittedNeverScaled) {
    ASSERT_TRUE(engine.loadInputImage(writeImage(dir, "in.png", gradientImage(640, 480))));
    const cv::Mat file = gradientImage(320, 600);
    ASSERT_TRUE(engine.loadBackground(writeImage(dir, "bg.png", file)));
    const cv::Mat bg = engine.getImage(kBackgroundImage);
    ASSERT_EQ(bg.cols, 640);
    ASSERT_EQ(bg.rows, 480);
    // Steps of 37 rows and 13 columns sample the frame. The 320-wide file fills columns 0 to 319,
    // the rest takes the solid colour, and rows past 479 of the 600-high file are cut off rather
    // than scaled.
    for (int y = 0; y < 480; y += 37) {
        for (int x = 0; x < 640; x += 13) {
            const cv::Vec3b expected = x < 320 ? file.at<cv::Vec3b>(y, x) : cv::Vec3b(128, 128, 0);
            ASSERT_EQ(bg.at<cv::Vec3b>(y, x), expected) << x << "," << y;
        }
    }
    // The loop's steps never reach row 479 or column 319, so the file's last pixel inside the
    // frame is checked here.
    EXPECT_EQ(bg.at<cv::Vec3b>(479, 319), file.at<cv::Vec3b>(479, 319));
}

TEST_F(EngineFiles, CreateUnknownTrimapReplacesTheTrimap) {
    ASSERT_TRUE(engine.loadInputImage(writeImage(dir, "in.png", gradientImage(8, 6))));
    ASSERT_TRUE(
        engine.loadTrimap(writeImage(dir, "tri.png", cv::Mat(6, 8, CV_8UC1, cv::Scalar(255)))));
    engine.createUnknownTrimap();
    const cv::Mat trimap = engine.getImage(kTrimapImage);
    ASSERT_EQ(trimap.size(), cv::Size(8, 6));
    // Every pixel must be 128, the unknown level, replacing the all-255 trimap.
    EXPECT_EQ(cv::countNonZero(trimap != 128), 0);
}

TEST_F(EngineFiles, NewInputOfAnotherSizeDiscardsWhatNoLongerFits) {
    ASSERT_TRUE(engine.loadInputImage(writeImage(dir, "in.png", gradientImage(40, 30))));
    ASSERT_TRUE(
        engine.loadTrimap(writeImage(dir, "tri.png", cv::Mat(30, 40, CV_8UC1, cv::Scalar(128)))));
    ASSERT_TRUE(engine.loadBackground(writeImage(dir, "bg.png", gradientImage(40, 30))));
    engine.precomputeLaplacian();
    // The cached Laplacian covers one entry per pixel, 40 × 30 = 1200.
    ASSERT_EQ(engine.laplacian().pixels(), 1200u);

    // Same size: the trimap stays, the cache goes.
    ASSERT_TRUE(engine.loadInputImage(
        writeImage(dir, "in2.png", gradientImage(40, 30) + cv::Scalar::all(3))));
    EXPECT_FALSE(engine.getImage(kTrimapImage).empty());
    // The cache depends on the input's colours, so any new input clears it even when the size is
    // the same.
    EXPECT_TRUE(engine.laplacian().empty());

    // Another size: everything is that size again.
    ASSERT_TRUE(engine.loadInputImage(writeImage(dir, "big.png", gradientImage(50, 20))));
    EXPECT_TRUE(engine.getImage(kTrimapImage).empty());
    const cv::Mat bg = engine.getImage(kBackgroundImage);
    ASSERT_EQ(bg.size(), cv::Size(50, 20));
    // Column 45 lies beyond the old 40-wide background, so it holds the solid colour: the
    // background is refitted to 50×20, not discarded.
    EXPECT_EQ(bg.at<cv::Vec3b>(0, 45), cv::Vec3b(128, 128, 0));
}

TEST_F(EngineFiles, RecompositeUsesBackgroundOrSolidColour) {
    ASSERT_TRUE(engine.loadInputImage(writeImage(dir, "in.png", gradientImage(4, 4))));
    ASSERT_TRUE(
        engine.loadTrimap(writeImage(dir, "tri.png", cv::Mat(4, 4, CV_8UC1, cv::Scalar(0)))));
    ASSERT_TRUE(engine.runWholeImage().ok());  // all background: alpha 0 everywhere
    cv::Mat composite = engine.getImage(kCompositeImage);
    // Alpha is 0 everywhere, so the composite shows the default solid colour.
    EXPECT_EQ(composite.at<cv::Vec3b>(2, 2), cv::Vec3b(128, 128, 0));
    engine.setSolidColour({1, 2, 3});
    ASSERT_TRUE(engine.recomposite());
    EXPECT_EQ(engine.getImage(kCompositeImage).at<cv::Vec3b>(2, 2), cv::Vec3b(1, 2, 3));
    const cv::Mat bg(4, 4, CV_8UC3, cv::Scalar(9, 8, 7));
    ASSERT_TRUE(engine.loadBackground(writeImage(dir, "bg.png", bg)));
    // Loading a background recomposites at once, with no separate recomposite call.
    EXPECT_EQ(engine.getImage(kCompositeImage).at<cv::Vec3b>(2, 2), cv::Vec3b(9, 8, 7));
}

// The parameters' ranges are the engine's: what it refuses, no dialog or
// file can set. A sensitivity of 0 (smoothness alone) is a value a run uses.
TEST(EngineParams, ValuesOutOfRangeAreRefusedAndChangeNothing) {
    CMattingEngine engine;
    const struct {
        const char* name;
        void (*change)(MattingParams&);
    } refused[] = {
        {"negative sensitivity", [](MattingParams& p) { p.sensitivity = -0.01f; }},
        {"no candidates", [](MattingParams& p) { p.maxSamples = 0; }},
        {"candidates in the billions", [](MattingParams& p) { p.maxSamples = 2000000000; }},
        {"no interval", [](MattingParams& p) { p.sampleInterval = 0; }},
        {"no pairs", [](MattingParams& p) { p.bestPairs = 0; }},
        {"no iterations", [](MattingParams& p) { p.maxIterations = 0; }},
        {"eleven iterations", [](MattingParams& p) { p.maxIterations = 11; }},
    };
    for (const auto& c : refused) {
        MattingParams params;
        // The base set already differs from the defaults, so getting the defaults back below shows
        // that no part of a refused set was applied.
        params.maxIterations = 7;
        c.change(params);
        EXPECT_EQ(engine.setParams(params).code(), StatusCode::Unsupported) << c.name;
        EXPECT_EQ(engine.params(), MattingParams{}) << c.name;
    }
    MattingParams smooth;
    smooth.sensitivity = 0.0f;
    // 255 candidates are accepted, unlike 2,000,000,000.
    smooth.maxSamples = 255;
    EXPECT_TRUE(engine.setParams(smooth));
    EXPECT_EQ(engine.params(), smooth);
}

// Where the user placed the foreground is where every later composite shows
// it, over a new background or colour, until a run puts it back.
TEST_F(EngineFiles, PlacementSurvivesBackgroundAndColourChanges) {
    const MattingScene scene = generateScene({64, 48, 2, 4});
    ASSERT_TRUE(engine.setInputImage(scene.image));
    ASSERT_TRUE(engine.setTrimap(scene.trimap));
    ASSERT_TRUE(engine.runWholeImage().ok());
    engine.composePlaced(7, -3, 1.1f);
    // The copy keeps the placement. It gets the same background and is then placed again by hand,
    // which gives the composite the engine must keep through its own background change.
    CMattingEngine reference = engine;
    ASSERT_TRUE(engine.setBackground(scene.background));
    ASSERT_TRUE(reference.setBackground(scene.background));
    reference.composePlaced(7, -3, 1.1f);
    EXPECT_EQ(engine.placement(), (Placement{7, -3, 1.1f}));
    EXPECT_EQ(matBytes(engine.getImage(kCompositeImage)), matBytes(reference.getImage(kCompositeImage)));

    // An unplaced copy shows that the placement changes the composite, so the equality above is a
    // real test.
    CMattingEngine unplaced = engine;
    unplaced.composePlaced(0, 0, 1.0f);
    EXPECT_NE(matBytes(engine.getImage(kCompositeImage)), matBytes(unplaced.getImage(kCompositeImage)));
    // A run puts the placement back to its default, after which the composite matches the unplaced
    // one.
    ASSERT_TRUE(engine.runWholeImage().ok());
    EXPECT_EQ(engine.placement(), Placement{});
    EXPECT_EQ(matBytes(engine.getImage(kCompositeImage)), matBytes(unplaced.getImage(kCompositeImage)));
}

}  // namespace
