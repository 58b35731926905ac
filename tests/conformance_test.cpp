// The batch program must reproduce the reference mattes pixel for pixel.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "tests/support/TestSupport.h"

namespace {

// Gathers the subdirectories of the conformance directory that hold an alpha_ref.png, sorted so
// that test names and order are stable. The error_code form of directory_iterator reports a
// missing or unreadable directory through ec rather than throwing, so that case gives an empty
// list, which CasesArePresent then catches.
std::vector<std::string> conformanceCases() {
    std::vector<std::string> cases;
    const std::filesystem::path root(QUILLFEN_CONFORMANCE_DIR);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec))
        if (std::filesystem::exists(entry.path() / "alpha_ref.png"))
            cases.push_back(entry.path().filename().string());
    std::sort(cases.begin(), cases.end());
    return cases;
}

class Conformance : public ::testing::TestWithParam<std::string> {};

TEST_P(Conformance, BatchMatteEqualsReference) {
    const std::filesystem::path dir = std::filesystem::path(QUILLFEN_CONFORMANCE_DIR) / GetParam();
    // Copied next to the output: the command line must not carry the
    // checkout's path, which may hold a switch such as "-t".
    TempDir out;
    for (const char* name : {"image.png", "trimap.png"})
        std::filesystem::copy_file(dir / name, out.path() / name);
    const std::string output = out.file("alpha.png");
    const ProcessResult result =
        runQuillfen({"-i", out.file("image.png"), "-t", out.file("trimap.png"), "-o", output});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const cv::Mat produced = cv::imread(output, cv::IMREAD_UNCHANGED);
    const cv::Mat expected = cv::imread((dir / "alpha_ref.png").string(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(produced.empty());
    ASSERT_EQ(produced.type(), CV_8UC1);
    ASSERT_EQ(produced.size(), expected.size());
    // produced != expected is 255 wherever a pixel differs, so countNonZero counts the differing
    // pixels. The type and size checks come first because comparing mats of different sizes would
    // throw.
    const int differing = cv::countNonZero(produced != expected);
    EXPECT_EQ(differing, 0) << "pixels differing from the reference in " << GetParam();
}

// Each case directory becomes one test, named after the directory.
INSTANTIATE_TEST_SUITE_P(Cases, Conformance, ::testing::ValuesIn(conformanceCases()),
                         [](const auto& info) { return info.param; });

// Without this check, an empty or misplaced data directory would instantiate no cases and pass.
TEST(ConformanceData, CasesArePresent) {
    EXPECT_GE(conformanceCases().size(), 4u);
}

}  // namespace
