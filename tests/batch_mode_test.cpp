#include "engine/BatchMode.h"
#include "engine/CommandLine.h"
#include "engine/Version.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "tests/support/TestSupport.h"
#include "tools/scenegen/SceneGenerator.h"

namespace {

TEST(SwitchValue, ReadsSwitchesAsWholeArguments) {
    struct Case {
        Arguments arguments;
        const char* i;
        const char* t;
        const char* o;
    };
    const Case cases[] = {
        {{"prog", "-i", "in.png", "-t", "tri.png", "-o", "out.png"},
         "in.png",
         "tri.png",
         "out.png"},
        // Paths holding the switches, and spaces, are values, not switches.
        {{"prog", "-i", "shots/my-trimaps/a.png", "-t", "b -o c.png", "-o", "x-i.png"},
         "shots/my-trimaps/a.png",
         "b -o c.png",
         "x-i.png"},
        // Any order; values attached to the switch.
        {{"prog", "-oout.png", "-ttri.png", "-iin.png"}, "in.png", "tri.png", "out.png"},
        // Spaces at the start of a value are skipped, inside it kept.
        {{"prog", "-i", "  my file.png", "-t  tri.png"}, "my file.png", "tri.png", ""},
        // A value that looks like a switch is still the value.
        {{"prog", "-i", "-t.png", "-t", "t.png"}, "-t.png", "t.png", ""},
        // A missing value, at the end or as a blank argument.
        {{"prog", "-i", "in.png", "-t"}, "in.png", "", ""},
        {{"prog", "-i", "in.png", "-o", "   "}, "in.png", "", ""},
        // The first occurrence counts; the program path is never read.
        {{"/opt/a-i-t-o/prog", "-i", "1.png", "-i", "2.png"}, "1.png", "", ""},
        {{"prog", "-x", "a"}, "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(switchValue(c.arguments, "-i"), c.i) << c.arguments[1];
        EXPECT_EQ(switchValue(c.arguments, "-t"), c.t) << c.arguments[1];
        EXPECT_EQ(switchValue(c.arguments, "-o"), c.o) << c.arguments[1];
    }
}

TEST(BatchCommandLine, AnArgumentBeginningWithDashIAsksForBatchMode) {
    EXPECT_TRUE(isBatchCommandLine({"prog", "-i", "a"}));
    EXPECT_TRUE(isBatchCommandLine({"prog", "x.png", "-ia"}));
    EXPECT_FALSE(isBatchCommandLine({"prog", "-t", "a"}));
    EXPECT_FALSE(isBatchCommandLine({"/opt/wedding-images/prog"}));
    EXPECT_FALSE(isBatchCommandLine({"prog", "/home/u/wedding-images/x.qfp"}));
    EXPECT_FALSE(isBatchCommandLine({"-i at the start"}));
}

TEST(BatchCommandLine, QualityIsATokenOfItsOwnNotASwitchValue) {
    const std::pair<Arguments, bool> cases[] = {
        {{"prog", "-i", "a", "-t", "b", "-o", "c", "--quality"}, true},
        {{"prog", "--quality", "-ia", "-tb", "-oc"}, true},
        {{"prog", "-i", "a", "-o", "--quality"}, false},  // the output's name
        {{"prog", "-i--quality"}, false},
        {{"prog", "-i", "a", "--quality=1"}, false},
        {{"prog", "-i", "a", "--Quality"}, false},
        {{"--quality"}, false},  // the program path
    };
    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ(hasLongOption(arguments, kQualityOption), expected) << arguments.size();
}

// --help and --version win; any other long option of its own that is not
// ours is an error; a switch's value is never an option, however it begins.
TEST(CommandLine, LongOptionsAreReadAsTokensAndUnknownOnesRefused) {
    const struct {
        Arguments arguments;
        CommandKind kind;
        const char* named;  // the option an error names
    } cases[] = {
        {{"prog"}, CommandKind::Window, ""},
        {{"prog", "task.qfp", "photo.png"}, CommandKind::Window, ""},
        {{"prog", "--help"}, CommandKind::Help, ""},
        {{"prog", "-i", "a", "-t", "b", "-o", "c", "--version"}, CommandKind::Version, ""},
        {{"prog", "--qualty", "--help"}, CommandKind::Help, ""},
        {{"prog", "-i", "a", "-t", "b", "-o", "c", "--quality"}, CommandKind::Batch, ""},
        {{"prog", "-i", "a", "-t", "b", "-o", "c", "--qualty"}, CommandKind::Error, "--qualty"},
        {{"prog", "-i", "a", "--frames"}, CommandKind::Error, "--frames"},
        {{"prog", "--sequence", "shots", "--out", "mattes"}, CommandKind::Sequence, ""},
        {{"prog", "--frobnicate", "photo.png"}, CommandKind::Error, "--frobnicate"},
        {{"prog", "-i", "--weird.png", "-o", "--help"}, CommandKind::Batch, ""},  // values
        {{"prog", "-i", "a", "--"}, CommandKind::Batch, ""},  // not a long option
        {{"--help"}, CommandKind::Window, ""},                 // the program path
    };
    for (const auto& c : cases) {
        const CommandChoice choice = chooseCommand(c.arguments);
        EXPECT_EQ(choice.kind, c.kind) << c.arguments.back();
        EXPECT_EQ(choice.error, *c.named ? "quillfen: unknown option '" + std::string(c.named) + "'"
                                         : std::string());
    }
    // The batch program's own options mean nothing without it.
    const CommandChoice windowQuality = chooseCommand({"prog", "--quality", "photo.png"});
    EXPECT_EQ(windowQuality.kind, CommandKind::Error);
    EXPECT_EQ(windowQuality.error,
              "quillfen: option '--quality' is for the batch program (-i IMAGE -t TRIMAP -o MATTE)");
}

// The batch program run as a process on a generated scene.
class BatchProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        const MattingScene scene = generateScene({48, 40, 2, 3});
        input = writeImage(dir, "in.png", scene.image);
        trimap = writeImage(dir, "tri.png", scene.trimap);
        output = dir.file("out.png");
    }
    TempDir dir;
    std::string input, trimap, output;
};

bool isDoneLine(const std::string& out) {
    const std::string head = "Done. Processing time : ", tail = " seconds\n";
    return out.rfind(head, 0) == 0 && out.size() > head.size() + tail.size() &&
           out.compare(out.size() - tail.size(), tail.size(), tail) == 0 &&
           std::count(out.begin(), out.end(), '\n') == 1;
}

TEST_F(BatchProcess, WritesTheMatteInAnySwitchOrder) {
    const ProcessResult first = runQuillfen({"-i", input, "-t", trimap, "-o", output});
    EXPECT_EQ(first.exitStatus, 0);
    EXPECT_TRUE(isDoneLine(first.output)) << first.output;
    const cv::Mat matte = cv::imread(output, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(matte.type(), CV_8UC1);
    ASSERT_EQ(matte.size(), cv::Size(48, 40));

    const std::string second = dir.file("second.png");
    const ProcessResult reordered = runQuillfen({"-o", second, "-t", trimap, "-i", input});
    EXPECT_EQ(reordered.exitStatus, 0);
    EXPECT_EQ(matBytes(cv::imread(second, cv::IMREAD_UNCHANGED)), matBytes(matte));
}

TEST_F(BatchProcess, QualityModeWritesItsOwnMatte) {
    ASSERT_EQ(runQuillfen({"-i", input, "-t", trimap, "-o", output}).exitStatus, 0);
    const std::string fine = dir.file("fine.png");
    const ProcessResult r = runQuillfen({"-i", input, "--quality", "-t", trimap, "-o", fine});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(isDoneLine(r.output)) << r.output;
    const cv::Mat quality = cv::imread(fine, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(quality.size(), cv::Size(48, 40));
    EXPECT_NE(matBytes(quality), matBytes(cv::imread(output, cv::IMREAD_UNCHANGED)));
}

TEST_F(BatchProcess, ReadsPathsHoldingSwitchesAndSpaces) {
    const std::filesystem::path folder = dir.path() / "my-trimaps and -o outputs";
    std::filesystem::create_directory(folder);
    const std::string movedTrimap = (folder / "tri-i.png").string();
    std::filesystem::copy_file(trimap, movedTrimap);
    const std::string movedOutput = (folder / "alpha -t.png").string();
    const ProcessResult r = runQuillfen({"-i" + input, "-t", movedTrimap, "-o", movedOutput});
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_EQ(cv::imread(movedOutput, cv::IMREAD_UNCHANGED).size(), cv::Size(48, 40));
}

TEST_F(BatchProcess, ErrorsPrintOneExactLineAndExitWithOne) {
    const std::string missing = dir.file("missing.png");
    const cv::Mat wrongSize(7, 7, CV_8UC1, cv::Scalar(128));
    const std::string smallTrimap = writeImage(dir, "small.png", wrongSize);
    // A gigapixel trimap header without pixels, and a photo cut in half.
    const std::string hugeTrimap = dir.file("huge.png");
    writeBytes(hugeTrimap, headerOnlyImage(".png", 32768, 32768));
    const std::string cutInput = dir.file("cut.jpg");
    {
        std::vector<std::uint8_t> jpeg;
        ASSERT_TRUE(cv::imencode(".jpg", cv::imread(input), jpeg));
        jpeg.resize(jpeg.size() / 2);
        writeBytes(cutInput, jpeg);
    }
    struct Case {
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {{"-i", input, "-o", output}, "Error : -t trimap_file switch does not exist\n"},
        {{"-i", input, "-t", trimap, "-o"}, "Error : -o out_file switch does not exist\n"},
        {{"-i", missing, "-t", trimap, "-o", output}, "Error : Cannot load input image\n"},
        {{"-i", input, "-t", missing, "-o", output}, "Error : Cannot load trimap image\n"},
        {{"-i", input, "-t", smallTrimap, "-o", output}, "Error : Cannot load trimap image\n"},
        {{"-i", input, "-t", hugeTrimap, "-o", output}, "Error : Cannot load trimap image\n"},
        {{"-i", cutInput, "-t", trimap, "-o", output}, "Error : Cannot load input image\n"},
        {{"-i", input, "-t", trimap, "-o", dir.file("no/such/folder/out.png")},
         "Error : Cannot save output image\n"},
        {{"-i", input, "-t", trimap, "-o", dir.file("out.unknownformat")},
         "Error : Cannot save output image\n"},
        {{"-i", std::string(1, '"').append(dir.file("my")), dir.file("file.png\""), "-t", trimap,
          "-o", output},
         "Error : Cannot load input image\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = runQuillfen(c.args);
        EXPECT_EQ(r.output, c.expected);
        EXPECT_EQ(r.exitStatus, 1) << c.expected;
    }
    EXPECT_FALSE(std::filesystem::exists(output));
}

// The conventions of a command-line program: --help and --version print to
// standard output and succeed; a mistyped option stops everything with an
// error naming it and the usage hint.
TEST_F(BatchProcess, HelpVersionAndUnknownOptions) {
    const ProcessResult help = runQuillfen({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.output.rfind("Usage: quillfen", 0), 0u) << help.output;
    for (const char* mention : {"-i IMAGE", "-t TRIMAP", "-o MATTE", "--quality", "--version",
                                "128 unknown", "Exit status"})
        EXPECT_NE(help.output.find(mention), std::string::npos) << mention;
    const ProcessResult version = runQuillfen({"-i", input, "--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.output, std::string("quillfen ") + kQuillfenVersion + "\n");

    const ProcessResult typo = runQuillfen({"-i", input, "-t", trimap, "-o", output, "--qualty"});
    EXPECT_EQ(typo.exitStatus, 1);
    EXPECT_EQ(typo.output, "");
    EXPECT_EQ(typo.errors, "quillfen: unknown option '--qualty'\nTry 'quillfen --help' for more "
                           "information.\n");
    EXPECT_FALSE(std::filesystem::exists(output));
}

#if QUILLFEN_HAS_WINDOW_APPLICATION
// The program without its window module beside it: batch runs need nothing
// of it, and a window it cannot open ends with an error naming the module.
TEST_F(BatchProcess, ProgramWithoutItsWindowModule) {
    const std::string alone = dir.file("quillfen");
    std::filesystem::copy_file(QUILLFEN_BINARY, alone);
    EXPECT_EQ(runQuillfenAt(alone, {"-i", input, "-t", trimap, "-o", output}).exitStatus, 0);
    EXPECT_TRUE(std::filesystem::exists(output));
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const ProcessResult window = runQuillfenAt(alone, {});
    ::unsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(window.exitStatus, 1);
    EXPECT_NE(window.errors.find("cannot load the window application (libquillfen-window.so)"),
              std::string::npos)
        << window.errors;
}
#else
// The headless build has no window application to start, display or not.
TEST_F(BatchProcess, HeadlessBuildPrintsTheUsageInsteadOfAWindow) {
    ::setenv("DISPLAY", ":0", 1);
    const ProcessResult r = runQuillfen({"task.qfp"});
    ::unsetenv("DISPLAY");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.output.rfind("usage:", 0), 0u);
    EXPECT_NE(r.errors.find("no window application"), std::string::npos);
}
#endif

TEST_F(BatchProcess, WithoutInputSwitchAndDisplayItPrintsTheUsage) {
    // Without "-i" the window application would start: with no display to
    // show it on, the program says how to use it instead.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        ::unsetenv(name);
    const ProcessResult r = runQuillfen({"-t", trimap});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.output.rfind("usage:", 0), 0u);
}

TEST_F(BatchProcess, SavesReplaceWholeFilesOrLeaveThemAlone) {
    const std::string kept = dir.file("kept.xyz");
    {
        std::ofstream(output) << "previous";
        std::ofstream(kept) << "previous";
    }
    EXPECT_EQ(runQuillfen({"-i", input, "-t", trimap, "-o", kept}).exitStatus, 1);
    std::ifstream in(kept);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "previous");

    EXPECT_EQ(runQuillfen({"-i", input, "-t", trimap, "-o", output}).exitStatus, 0);
    EXPECT_FALSE(cv::imread(output).empty());
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

// Trimap levels other than the four codes are kept (they become alpha), as
// stored trimaps rely on, but the batch program says so on standard error;
// its one line and exit status stay as they are.
TEST_F(BatchProcess, StrayTrimapLevelsAreKeptWithAWarning) {
    ASSERT_EQ(runQuillfen({"-i", input, "-t", trimap, "-o", output}).exitStatus, 0);
    const cv::Mat clean = cv::imread(trimap, cv::IMREAD_GRAYSCALE);
    for (const int level : {1, 100, 127, 129, 254}) {
        cv::Mat stray = clean.clone();
        stray(cv::Rect(0, 0, 5, 2)).setTo(level);  // 10 pixels of the definite background
        const std::string strayPath = writeImage(dir, "stray.png", stray);
        const std::string strayOut = dir.file("stray-out.png");
        const ProcessResult run = runQuillfen({"-i", input, "-t", strayPath, "-o", strayOut});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_TRUE(isDoneLine(run.output)) << run.output;
        EXPECT_EQ(run.errors, "quillfen: warning: the trimap holds 10 pixels of levels other "
                              "than 0, 128, 200 and 255 (" +
                                  std::to_string(level) + "); they are used as alpha as they are\n");
        const cv::Mat matte = cv::imread(strayOut, cv::IMREAD_GRAYSCALE);
        EXPECT_EQ(matte.at<std::uint8_t>(0, 0), level);
    }
    // A clean trimap gives no warning.
    EXPECT_EQ(runQuillfen({"-i", input, "-t", trimap, "-o", output}).errors, "");
}

}  // namespace
