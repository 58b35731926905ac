/*
 * Saves and loads matting projects through CArchive, over string streams and over files, and
 * checks the byte layout the tests spell out. That layout is a little-endian width and height, the
 * input's RGB bytes, a presence byte before each of trimap, alpha and foreground, then five 4-byte
 * parameter fields and an optional quality record. The fixture loads a generated input into one
 * engine, and loadTrimapAndRun adds a trimap and a whole-image run so that alpha, foreground and
 * composite exist before a save. The refusal tests take snapshot() before and after each failed
 * load, so a failed load must leave every image and parameter as it was.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/Archive.h"
#include "engine/MattingEngine.h"
#include "engine/ProjectFile.h"
#include "tests/support/TestSupport.h"
#include "tools/scenegen/SceneGenerator.h"

namespace {

// Serialises the engine into a binary string; a failed save is reported by EXPECT_TRUE, but the
// caller still gets whatever bytes were written.
std::string saved(const CMattingEngine& engine) {
    std::ostringstream out(std::ios::binary);
    CArchive ar(out);
    EXPECT_TRUE(engine.saveProject(ar));
    return out.str();
}

// Loads from a copy of the bytes and reduces the returned status to success or failure.
bool load(CMattingEngine& engine, const std::string& bytes) {
    std::istringstream in(bytes, std::ios::binary);
    CArchive ar(in);
    return engine.loadProject(ar).ok();
}

// Everything a project can change in an engine, to compare before and after.
std::vector<std::vector<std::uint8_t>> snapshot(const CMattingEngine& e) {
    // Image kinds are read by number from 0 to 6, and the parameters are copied as raw bytes, so
    // any changed field shows up in the comparison.
    std::vector<std::vector<std::uint8_t>> s;
    for (int k = 0; k <= 6; ++k)
        s.push_back(matBytes(e.getImage(k)));
    s.push_back({static_cast<std::uint8_t>(e.width()), static_cast<std::uint8_t>(e.height())});
    std::vector<std::uint8_t> params(sizeof(MattingParams));
    std::memcpy(params.data(), &e.params(), sizeof(MattingParams));
    s.push_back(params);
    return s;
}

// Each test starts from an engine holding only the input image; tests that need a matte call
// loadTrimapAndRun first.
class ProjectFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // A 40 x 30 scene, so the input section is 3 * 40 * 30 = 3600 bytes, the figure the layout
        // tests below use.
        scene = generateScene({40, 30, 6, 3});
        ASSERT_TRUE(engine.loadInputImage(writeImage(dir, "in.png", scene.image)));
    }
    void loadTrimapAndRun() {
        cv::Mat trimap = scene.trimap.clone();
        // A 3 x 3 corner set to 200 adds pixels of the second selected value, for which a project
        // stores alpha just as it does for 128 (see SelectedPixelsOnlyWithATrimap).
        trimap(cv::Rect(0, 0, 3, 3)) = 200;
        ASSERT_TRUE(engine.loadTrimap(writeImage(dir, "tri.png", trimap)));
        // The run fills alpha, foreground and composite, so later saves write every optional
        // section.
        ASSERT_TRUE(engine.runWholeImage().ok());
    }
    TempDir dir;
    MattingScene scene;
    CMattingEngine engine;
};

TEST_F(ProjectFile, InputOnlyLayout) {
    const std::string bytes = saved(engine);
    // 8 header bytes, 3600 input bytes, three zero presence bytes for trimap, alpha and
    // foreground, and 20 parameter bytes: 3631 in all.
    ASSERT_EQ(bytes.size(), 8u + 3 * 40 * 30 + 3 + 20);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x28\0\0\0\x1e\0\0\0", 8));  // little-endian 40, 30
    // Offset 3608 is the first byte after the input.
    EXPECT_EQ(bytes.substr(8 + 3600, 3), std::string(3, '\0'));
    CMattingEngine loaded;
    ASSERT_TRUE(load(loaded, bytes));
    EXPECT_EQ(matBytes(loaded.getImage(kInputImage)), matBytes(scene.image));
    // Absent sections load as empty images, and no overlay is built without a trimap.
    EXPECT_TRUE(loaded.getImage(kTrimapImage).empty());
    EXPECT_TRUE(loaded.getImage(kEditingOverlayImage).empty());
}

TEST(ProjectFileFormat, SelectedPixelsOnlyWithATrimap) {
    // 10 x 10: 7 pixels of 128, 3 of 200, the rest known; alpha and foreground present.
    std::string bytes;
    // Appends a 32-bit value low byte first, matching the little-endian header checked in
    // InputOnlyLayout.
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>(v >> (8 * i));
    };
    put32(10);
    put32(10);
    bytes += std::string(300, '\x40');
    // Presence byte, then the full 100-byte trimap.
    bytes += '\x01';
    std::string trimap(100, '\0');
    // Indices 0 to 49 (rows 0 to 4) are foreground, 60 to 66 are 128 and 80 to 82 are 200; all
    // others stay 0.
    for (int i = 0; i < 50; ++i)
        trimap[i] = '\xff';
    for (int i = 0; i < 7; ++i)
        trimap[60 + i] = '\x80';
    for (int i = 0; i < 3; ++i)
        trimap[80 + i] = '\xc8';
    bytes += trimap;
    // Alpha is stored only for the 10 selected pixels (7 of 128 and 3 of 200), in raster order:
    // 100 for index 60 up to 109 for index 82.
    bytes += '\x01';
    for (int i = 0; i < 10; ++i)
        bytes += static_cast<char>(100 + i);
    // The foreground likewise holds 3 bytes for each of the 10 selected pixels.
    bytes += '\x01';
    bytes += std::string(30, '\x11');
    // The float's bit pattern is written as a little-endian 32-bit value.
    const float sensitivity = 0.3f;
    std::uint32_t bits;
    std::memcpy(&bits, &sensitivity, 4);
    put32(bits);
    // Remaining fields in order: samples 15, pairs 2, interval 2, iterations 7.
    for (std::uint32_t v : {15u, 2u, 2u, 7u})
        put32(v);
    // 8 + 300 + 1 + 100 + 1 + 10 + 1 + 30 + 20 = 471.
    ASSERT_EQ(bytes.size(), 471u);

    CMattingEngine engine;
    ASSERT_TRUE(load(engine, bytes));
    const cv::Mat alpha = engine.getImage(kAlphaImage), fg = engine.getImage(kForegroundImage);
    EXPECT_EQ(alpha.at<std::uint8_t>(0, 0), 255);  // fixed by the trimap
    EXPECT_EQ(alpha.at<std::uint8_t>(9, 9), 0);
    EXPECT_EQ(alpha.at<std::uint8_t>(6, 0), 100);                    // first selected pixel
    EXPECT_EQ(alpha.at<std::uint8_t>(8, 2), 109);                    // last selected pixel
    EXPECT_EQ(fg.at<cv::Vec3b>(0, 0), cv::Vec3b(0x40, 0x40, 0x40));  // input colour
    // Row 6, column 3 is index 63, one of the 128 pixels, so it takes the stored 0x11 foreground.
    EXPECT_EQ(fg.at<cv::Vec3b>(6, 3), cv::Vec3b(0x11, 0x11, 0x11));
    EXPECT_EQ(engine.params().sensitivity, 0.3f);
    EXPECT_EQ(engine.params().maxIterations, 7);
    // A loaded trimap is enough for the overlay and composite to be rebuilt.
    EXPECT_FALSE(engine.getImage(kEditingOverlayImage).empty());
    EXPECT_FALSE(engine.getImage(kCompositeImage).empty());

    // Saved again, the file is the same bytes.
    std::ostringstream out(std::ios::binary);
    CArchive ar(out);
    ASSERT_TRUE(engine.saveProject(ar));
    EXPECT_EQ(out.str(), bytes);
}

// Parameters are changed from their defaults before saving, so the round trip shows they are
// carried and not merely defaulted.
TEST_F(ProjectFile, RoundTripWithTrimapAfterARun) {
    loadTrimapAndRun();
    MattingParams params = engine.params();
    params.sensitivity = 0.3f;
    params.maxIterations = 7;
    ASSERT_TRUE(engine.setParams(params));
    CMattingEngine loaded;
    ASSERT_TRUE(load(loaded, saved(engine)));
    for (int kind : {kInputImage, kTrimapImage, kAlphaImage, kForegroundImage, kCompositeImage})
        EXPECT_EQ(matBytes(loaded.getImage(kind)), matBytes(engine.getImage(kind))) << kind;
    EXPECT_EQ(loaded.params(), engine.params());
    EXPECT_FALSE(loaded.getImage(kEditingOverlayImage).empty());
    // The overlay is built from input and trimap, so it must differ from the plain input.
    EXPECT_NE(matBytes(loaded.getImage(kEditingOverlayImage)),
              matBytes(loaded.getImage(kInputImage)));
}

TEST_F(ProjectFile, RoundTripWithoutTrimapKeepsEveryAlphaByte) {
    loadTrimapAndRun();
    const std::string withTrimap = saved(engine);
    CMattingEngine loaded;
    ASSERT_TRUE(load(loaded, withTrimap));
    // Drop the trimap: a project without one stores all W*H alpha bytes.
    std::string bytes = withTrimap.substr(0, 8 + 3600);
    // Trimap absent, then alpha present.
    bytes += '\0';
    bytes += '\x01';
    const std::vector<std::uint8_t> alpha = matBytes(engine.getImage(kAlphaImage));
    bytes.append(alpha.begin(), alpha.end());
    // Foreground absent; the last 20 bytes are the saved parameters.
    bytes += '\0';
    bytes += withTrimap.substr(withTrimap.size() - 20);
    CMattingEngine noTrimap;
    ASSERT_TRUE(load(noTrimap, bytes));
    EXPECT_EQ(matBytes(noTrimap.getImage(kAlphaImage)), alpha);
    // With no trimap, neither the overlay nor the composite is rebuilt.
    EXPECT_TRUE(noTrimap.getImage(kEditingOverlayImage).empty());
    EXPECT_TRUE(noTrimap.getImage(kCompositeImage).empty());
}

// Every malformed input is tried against one engine that already holds a full project, so a
// partial load would show up as a changed snapshot.
TEST_F(ProjectFile, RefusalsLeaveTheEngineAsItWas) {
    loadTrimapAndRun();
    const std::string good = saved(engine);
    const auto before = snapshot(engine);
    auto header = [](std::int32_t w, std::int32_t h) {
        std::string s(8, '\0');
        std::memcpy(s.data(), &w, 4);
        std::memcpy(s.data() + 4, &h, 4);
        return s;
    };
    // Covers an empty file, a truncated header, trailing bytes, zero and negative sizes, pixel
    // counts too large, and a header claiming more rows than the data holds.
    std::vector<std::string> bad = {
        "",
        good.substr(0, 7),
        good + '\0',  // something left over
        header(0, 30) + good.substr(8),
        header(-40, 30) + good.substr(8),
        header(1 << 30, 1 << 30) + good.substr(8),  // absurd size
        header(100000, 1000) + good.substr(8),      // 100 M pixels, short file
        header(40, 31) + good.substr(8),            // claims more than is there
    };
    // Cuts at the end of the header, inside the input, just before and just after the trimap
    // presence byte, one byte short of the parameters' start, and one byte before the end.
    for (std::size_t cut : {8ul, 100ul, 3608ul, 3609ul, good.size() - 21, good.size() - 1})
        bad.push_back(good.substr(0, cut));
    for (const std::string& bytes : bad) {
        EXPECT_FALSE(load(engine, bytes)) << bytes.size();
        EXPECT_EQ(snapshot(engine), before);
    }
}

// Quality mode is stored as a five-byte record after the parameters, only
// when it is on: a project without it keeps its exact layout.
TEST_F(ProjectFile, QualityModeIsARecordAfterTheParameters) {
    loadTrimapAndRun();
    const std::string plain = saved(engine);
    MattingParams qualityMode = engine.params();
    qualityMode.quality = true;
    ASSERT_TRUE(engine.setParams(qualityMode));
    const std::string quality = saved(engine);
    // The record is four tag bytes and a one-byte value, so the size grows by exactly 5 and every
    // earlier byte is unchanged.
    ASSERT_EQ(quality.size(), plain.size() + 5);
    EXPECT_EQ(quality.substr(0, plain.size()), plain);
    EXPECT_EQ(quality.substr(plain.size()), std::string("QFQM\x01", 5));

    CMattingEngine reopened;
    ASSERT_TRUE(load(reopened, quality));
    EXPECT_EQ(reopened.params(), engine.params());
    // Loading a plain project into an engine that was in quality mode turns quality mode off.
    ASSERT_TRUE(load(reopened, plain));
    EXPECT_FALSE(reopened.params().quality);

    const auto before = snapshot(reopened);
    // Refused: a tag with no value byte, a value other than 1, a wrong tag, and a byte after a
    // complete record.
    for (const std::string& bytes :
         {plain + std::string("QFQM", 4), plain + std::string("QFQM\x02", 5),
          plain + std::string("QFQX\x01", 5), quality + '\0'}) {
        EXPECT_FALSE(load(reopened, bytes)) << bytes.size();
        EXPECT_EQ(snapshot(reopened), before);
    }
}

// A CArchive over an input stream only loads and one over an output stream only stores; each call
// in the wrong direction fails and writes nothing.
TEST_F(ProjectFile, WrongDirectionsAndNoInputRefuse) {
    std::istringstream in(std::string(64, '\0'));
    CArchive loading(in);
    EXPECT_FALSE(engine.saveProject(loading));
    EXPECT_FALSE(MattingParams{}.save(loading));
    std::ostringstream out;
    CArchive storing(out);
    EXPECT_FALSE(engine.loadProject(storing));
    MattingParams params;
    EXPECT_FALSE(params.load(storing));
    EXPECT_TRUE(out.str().empty());

    // An engine with no input has nothing to save, and the file helper then creates no file at
    // all.
    CMattingEngine empty;
    EXPECT_FALSE(empty.saveProject(storing));
    EXPECT_FALSE(saveProjectFile(empty, dir.file("empty.qfp")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.qfp")));
}

TEST_F(ProjectFile, FilesAreWrittenWholeAndReadBack) {
    loadTrimapAndRun();
    const std::string path = dir.file("task.qfp");
    ASSERT_TRUE(saveProjectFile(engine, path));
    // The file holds exactly the bytes the stream save gives.
    EXPECT_EQ(std::filesystem::file_size(path), saved(engine).size());
    CMattingEngine loaded;
    ASSERT_TRUE(loadProjectFile(loaded, path));
    EXPECT_EQ(matBytes(loaded.getImage(kAlphaImage)), matBytes(engine.getImage(kAlphaImage)));
    // A missing file and a folder that does not exist both report failure.
    EXPECT_FALSE(loadProjectFile(loaded, dir.file("missing.qfp")));
    EXPECT_FALSE(saveProjectFile(engine, dir.file("no/such/folder/task.qfp")));
}

// A sensitivity that is not a finite number makes the file malformed (none is
// ever written); the largest finite one loads.
TEST_F(ProjectFile, NonFiniteSensitivityIsMalformed) {
    loadTrimapAndRun();
    const std::string good = saved(engine);
    const auto before = snapshot(engine);
    const std::size_t sensitivityAt = good.size() - 20;  // the first of five 4-byte fields
    // Overwrites only the sensitivity's four bytes and leaves the rest a valid project.
    auto withSensitivity = [&](float value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + sensitivityAt, &value, 4);
        return bytes;
    };
    // Both signs of NaN and of infinity are tried.
    for (const float value :
         {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        EXPECT_FALSE(load(engine, withSensitivity(value))) << value;
        EXPECT_EQ(snapshot(engine), before);
    }
    CMattingEngine loaded;
    // The largest float is finite and loads unchanged, not clamped.
    ASSERT_TRUE(load(loaded, withSensitivity(std::numeric_limits<float>::max())));
    EXPECT_EQ(loaded.params().sensitivity, std::numeric_limits<float>::max());
}

// Parameters an earlier version's dialog accepted are brought into range as
// a run has always used them (a negative sensitivity to 0); iterations over
// 10, which no dialog accepted, make the file malformed.
TEST_F(ProjectFile, OutOfRangeParametersAreBroughtIntoRangeOrRefused) {
    loadTrimapAndRun();
    const std::string good = saved(engine);
    const std::size_t fieldsAt = good.size() - 20;  // sensitivity, samples, pairs, interval, iterations
    // Writes a float or a 32-bit integer, both 4 bytes, into field 0 to 4.
    auto withField = [&](int field, auto value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + fieldsAt + 4 * field, &value, 4);
        return bytes;
    };
    // Each expected value is the default parameters with one field clamped, because the saved
    // engine ran with defaults: sensitivity to 0, candidates to at least 1 and at most 255, and
    // pairs, interval and iterations to at least 1.
    const struct {
        const char* name;
        std::string bytes;
        MattingParams expected;
    } broughtIn[] = {
        {"negative sensitivity", withField(0, -0.5f), [] { MattingParams p; p.sensitivity = 0.0f; return p; }()},
        {"no candidates", withField(1, std::int32_t{0}), [] { MattingParams p; p.maxSamples = 1; return p; }()},
        {"candidates in the billions", withField(1, std::int32_t{2000000000}),
         [] { MattingParams p; p.maxSamples = 255; return p; }()},
        {"negative pairs", withField(2, std::int32_t{-4}), [] { MattingParams p; p.bestPairs = 1; return p; }()},
        {"no interval", withField(3, std::int32_t{0}), [] { MattingParams p; p.sampleInterval = 1; return p; }()},
        {"no iterations", withField(4, std::int32_t{0}), [] { MattingParams p; p.maxIterations = 1; return p; }()},
    };
    for (const auto& c : broughtIn) {
        CMattingEngine loaded;
        ASSERT_TRUE(load(loaded, c.bytes)) << c.name;
        EXPECT_EQ(loaded.params(), c.expected) << c.name;
        // A clamped set must also report no problem.
        EXPECT_FALSE(loaded.params().problem()) << c.name;
    }
    const auto before = snapshot(engine);
    // Eleven iterations is refused outright, and the engine keeps its state.
    EXPECT_FALSE(load(engine, withField(4, std::int32_t{11})));
    EXPECT_EQ(snapshot(engine), before);
}

// A project save goes through a fresh temporary like every save: a link
// planted under the name the temporary once had is not followed, and the
// replaced file keeps its permission bits.
TEST_F(ProjectFile, SavesFollowNoPlantedLinkAndKeepPermissions) {
    // The engine holds only the input here; an old file with owner-only bits and a separate file
    // for the link to point at come first.
    const std::string path = dir.file("task.qfp"), victim = dir.file("victim");
    std::ofstream(victim) << "precious";
    std::ofstream(path) << "old";
    const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    std::filesystem::permissions(path, ownerOnly);
    // The pid-suffixed temporary name, with a symlink there pointing at the victim file.
    const std::string planted = path + ".tmp" + std::to_string(::getpid());
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    ASSERT_TRUE(saveProjectFile(engine, path));
    std::ifstream in(victim);
    std::string text;
    std::getline(in, text);
    // The save did not write through the link.
    EXPECT_EQ(text, "precious");
    // The replacement keeps the owner-only permissions and holds the whole project.
    EXPECT_EQ(std::filesystem::status(path).permissions(), ownerOnly);
    EXPECT_EQ(std::filesystem::file_size(path), saved(engine).size());
}

// Each file in the corpus must either be refused or load into a project with a positive width that
// saves back byte for byte.
TEST(ProjectFuzzCorpus, EverySeedLoadsOrIsRefusedCleanly) {
    const std::filesystem::path corpus =
        std::filesystem::path(QUILLFEN_SOURCE_DIR) / "tests/fuzz/corpus";
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        CMattingEngine engine;
        if (load(engine, bytes)) {
            EXPECT_GT(engine.width(), 0);
            // A loaded project saves back to the same bytes.
            EXPECT_EQ(saved(engine), bytes) << entry.path();
        }
        ++seeds;
    }
    // Guards against an empty or misplaced corpus folder passing without testing anything.
    EXPECT_GE(seeds, 4);
}

}  // namespace
