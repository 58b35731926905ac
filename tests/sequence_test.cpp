// Folders and image sequences: the order, the same mattes as the batch
// program, shards, resuming, frames that fail, and trimaps propagated along
// a moving scene.
#include "engine/SequenceRun.h"

#include "engine/FolderPath.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/support/TestSupport.h"
#include "tools/scenegen/MovingScene.h"
#include "tools/scenegen/SceneGenerator.h"

namespace {

namespace fs = std::filesystem;

TEST(Sequence, NaturalOrderComparesNumbersByValue) {
    std::vector<std::string> names = {"frame10.png", "frame2.png", "frame1.png", "frame02b.png",
                                      "Frame3.png", "frame100.png", "frame9.png"};
    std::sort(names.begin(), names.end(), naturalLess);
    EXPECT_EQ(names, (std::vector<std::string>{"Frame3.png", "frame1.png", "frame2.png",
                                               "frame02b.png", "frame9.png", "frame10.png",
                                               "frame100.png"}));
}

// A folder of independent images: frame1..frame5 with their trimaps.
class SequenceFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir.path() / "frames");
        fs::create_directories(dir.path() / "trimaps");
        for (int i = 1; i <= 5; ++i) {
            const MattingScene scene = generateScene({64, 48, static_cast<std::uint32_t>(i), 4});
            const std::string name = "frame" + std::to_string(i) + ".png";
            writeImage(dir, "frames/" + name, scene.image);
            writeImage(dir, "trimaps/" + name, scene.trimap);
        }
        options.frames = dir.file("frames");
        options.trimaps = dir.file("trimaps");
        options.out = dir.file("out");
        options.jobs = 2;
    }
    std::string output(int i) const { return dir.file("out/frame" + std::to_string(i) + ".png"); }
    TempDir dir;
    SequenceOptions options;
};

// Each frame's matte is the batch program's for that image and trimap.
TEST_F(SequenceFolder, FolderRunGivesTheBatchProgramsMattes) {
    const SequenceSummary summary = runSequence(options);
    EXPECT_EQ(summary.done, 5);
    EXPECT_TRUE(summary.ok());
    for (int i = 1; i <= 5; ++i) {
        const std::string name = "frame" + std::to_string(i) + ".png";
        ASSERT_EQ(runQuillfen({"-i", dir.file("frames/" + name), "-t", dir.file("trimaps/" + name),
                               "-o", dir.file("batch.png")})
                      .exitStatus,
                  0);
        EXPECT_EQ(readBytes(output(i)), readBytes(dir.file("batch.png"))) << name;
    }
}

// Three machines with shards 1/3, 2/3 and 3/3 cover the set exactly once.
TEST_F(SequenceFolder, ShardsCoverTheSetExactlyOnce) {
    std::multiset<std::string> seen;
    int done = 0;
    for (int k = 1; k <= 3; ++k) {
        options.shard = k, options.shards = 3;
        std::vector<SequenceItem> items;
        ASSERT_TRUE(planSequence(options, items));
        for (const SequenceItem& item : items)
            for (const std::string& frame : item.frames) seen.insert(frame);
        done += runSequence(options).done;
    }
    EXPECT_EQ(done, 5);
    EXPECT_EQ(seen, (std::multiset<std::string>{"frame1.png", "frame2.png", "frame3.png",
                                                "frame4.png", "frame5.png"}));
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(fs::exists(output(i)));
}

// A damaged frame in the middle is reported and skipped; the rest are done,
// and the run says it did not all succeed.
TEST_F(SequenceFolder, ADamagedFrameIsReportedAndTheRestDone) {
    writeBytes(dir.file("frames/frame3.png"), {1, 2, 3});
    std::vector<std::string> lines;
    const SequenceSummary summary =
        runSequence(options, [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(summary.done, 4);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_FALSE(summary.ok());
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].rfind("frame3.png: ", 0), 0u) << summary.failures[0];
    EXPECT_EQ(lines.size(), 5u);
    EXPECT_FALSE(fs::exists(output(3)));
}

// After a run stopped half-way (two mattes missing, one cut short), --resume
// does only those; the complete mattes are not written again.
TEST_F(SequenceFolder, ResumeFinishesOnlyWhatIsMissing) {
    ASSERT_TRUE(runSequence(options).ok());
    const auto complete = readBytes(output(1));
    fs::remove(output(2));
    fs::remove(output(4));
    auto cut = readBytes(output(5));
    cut.resize(cut.size() / 2);
    writeBytes(output(5), cut);
    struct stat before {};
    ::stat(output(1).c_str(), &before);
    options.resume = true;
    std::vector<std::string> lines;
    const SequenceSummary summary =
        runSequence(options, [&](const std::string& line) { lines.push_back(line); });
    EXPECT_TRUE(summary.ok());
    EXPECT_EQ(summary.done, 5);
    int again = 0;
    for (const std::string& line : lines) again += line.find("done before") != std::string::npos;
    EXPECT_EQ(again, 2);  // frames 1 and 3
    struct stat after {};
    ::stat(output(1).c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced
    EXPECT_EQ(readBytes(output(1)), complete);
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(fs::exists(output(i)));
    EXPECT_GT(readBytes(output(5)).size(), cut.size());
}

// Cancelling between frames keeps the finished mattes and leaves no partial
// file behind.
TEST_F(SequenceFolder, CancelKeepsFinishedFramesAndNoPartialFile) {
    options.jobs = 1;
    std::atomic<bool> cancel{false};
    const SequenceSummary summary = runSequence(
        options, [&](const std::string&) { cancel = true; }, &cancel);
    EXPECT_EQ(summary.done, 1);
    int mattes = 0;
    for (const auto& entry : fs::directory_iterator(dir.file("out"))) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
        ++mattes;
        cv::Mat read;
        EXPECT_FALSE(cv::imread(entry.path().string()).empty());
    }
    EXPECT_EQ(mattes, 1);
}

// A moving scene: a soft-edged object with hair crossing a textured
// background a few pixels a frame, a trimap for the first frame only.
TEST(SequencePropagation, BothMethodsFollowAMovingObject) {
    TempDir dir;
    fs::create_directories(dir.path() / "frames");
    fs::create_directories(dir.path() / "trimaps");
    constexpr int kFrames = 8;
    const MovingScene moving = generateMovingScene({160, 120, 6, 4}, kFrames, {2, 0});
    for (int t = 0; t < kFrames; ++t)
        writeImage(dir, "frames/f" + std::to_string(t + 1) + ".png", moving.frames[static_cast<std::size_t>(t)]);
    writeImage(dir, "trimaps/f1.png", moving.firstTrimap);
    const std::vector<cv::Mat>& truths = moving.alphas;
    for (const Propagation method : {Propagation::Flow, Propagation::Difference}) {
        SequenceOptions options;
        options.frames = dir.file("frames");
        options.trimaps = dir.file("trimaps");
        options.out = dir.file(method == Propagation::Flow ? "flow" : "difference");
        options.propagation = method;
        const SequenceSummary summary = runSequence(options);
        ASSERT_TRUE(summary.ok()) << (summary.failures.empty() ? "" : summary.failures[0]);
        EXPECT_EQ(summary.done, kFrames);
        std::vector<double> sad;
        for (int t = 0; t < kFrames; ++t) {
            const cv::Mat matte = cv::imread(options.out + "/f" + std::to_string(t + 1) + ".png",
                                             cv::IMREAD_GRAYSCALE);
            cv::Mat difference;
            cv::absdiff(matte, truths[static_cast<std::size_t>(t)], difference);
            sad.push_back(cv::sum(difference)[0] / 255.0 / 1000.0);
        }
        // The last frame within a few times the first one's error.
        EXPECT_LT(sad.back(), 3.0 * sad.front() + 0.5)
            << (method == Propagation::Flow ? "flow" : "difference") << ": " << sad.front()
            << " -> " << sad.back();
    }
}

// The command's usage errors and its summary line.
TEST(SequenceCommand, UsageErrorsAndTheSummaryLine) {
    const ProcessResult missing = runQuillfen({"--sequence", "/nonexistent"});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.errors.find("--out OUT"), std::string::npos) << missing.errors;
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--shard", "4/3"}, {"--jobs", "0"},
                                               {"--propagate", "sideways"}, {"-i", "x"}}) {
        std::vector<std::string> arguments = {"--sequence", "a", "--trimaps", "b", "--out", "c"};
        arguments.insert(arguments.end(), bad.begin(), bad.end());
        const ProcessResult r = runQuillfen(arguments);
        EXPECT_EQ(r.exitStatus, 1) << bad[0];
        EXPECT_EQ(r.output, "") << bad[0];
    }
    TempDir dir;
    fs::create_directories(dir.path() / "frames");
    writeImage(dir, "frames/a.png", generateScene({32, 24, 1, 3}).image);
    const ProcessResult run = runQuillfen({"--sequence", dir.file("frames"), "--trimaps",
                                           dir.file("none"), "--out", dir.file("out")});
    EXPECT_EQ(run.exitStatus, 1);  // no trimap and no previous result
    EXPECT_EQ(run.output.rfind("Sequence: 0 done, 1 skipped, 0 failed, ", 0), 0u) << run.output;
    EXPECT_NE(run.errors.find("frame 1 of 1: a.png skipped: no trimap and no previous result"),
              std::string::npos)
        << run.errors;
}

// The folder chooser's check, with Linux's rules for a path.
TEST(FolderPath, ValidPathsAndCreatedLevels) {
    const std::pair<const char*, bool> cases[] = {
        {"/", true},           {"/home/user/shots", true}, {"/home/.hidden/a.b", true},
        {"", false},           {"relative/path", false},   {"/home/user/", false},
        {"/home//user", false}, {"/home/ user", false},     {"/home/user\t", false},
        {"/home/./user", false}, {"/home/../etc", false},   {"/home/user ", false},
    };
    for (const auto& [path, valid] : cases) EXPECT_EQ(isValidFolderPath(path), valid) << path;

    TempDir dir;
    const std::string deep = dir.file("first/second");
    EXPECT_TRUE(createFolderLevels(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    // Below a file no level can be made; nor one whose name is too long, and
    // the levels made before it stay.
    writeBytes(dir.file("file"), {1});
    EXPECT_FALSE(createFolderLevels(dir.file("file/below")));
    EXPECT_FALSE(createFolderLevels(dir.file("made/" + std::string(300, 'a'))));
    EXPECT_TRUE(fs::is_directory(dir.file("made")));
    EXPECT_FALSE(createFolderLevels("relative"));
}

}  // namespace
