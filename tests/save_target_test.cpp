// Where a save may and may not go: read-only files, other users' files,
// links, FIFOs and the inputs themselves, through the file writer and the
// batch program alike. Cases that need an ordinary user run as "nobody"
// (this process must be root for that; they are skipped otherwise).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "imageio/AtomicWrite.h"
#include "tests/support/TestSupport.h"
#include "tools/scenegen/SceneGenerator.h"

namespace {

namespace fs = std::filesystem;

std::string textOf(const fs::path& path) {
    const auto bytes = readBytes(path.string());
    return {bytes.begin(), bytes.end()};
}

struct stat statOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

void writeText(const fs::path& path, const std::string& text, mode_t mode, int owner) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    if (owner >= 0) {
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    }
}

// Runs the writer in a child process as `user` (or as this process with -1);
// 0 when it succeeded, 1 when it refused, 2 when the identity could not be
// taken.
int writeAs(int user, const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (user >= 0 && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(2);
        ::_exit(writeFileAtomically(path, "new", 3).ok() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

// No temporary file left in the folder.
bool noLeftovers(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".", 0) == 0) return false;
    return true;
}

// One target and what a save to it must do. `prepare` makes the target in
// `dir` (a folder the ordinary user may write) and returns the path saved
// to; `replaced` is the file that must then hold the new bytes, or empty
// when the save must be refused and every file stay as it was.
struct TargetCase {
    const char* name;
    bool asOrdinaryUser;
    std::function<std::string(const fs::path& dir, int user)> prepare;
    std::string replaced;
};

const TargetCase kTargets[] = {
    {"own writable file", true,
     [](const fs::path& d, int u) { writeText(d / "out.png", "old", 0640, u); return (d / "out.png").string(); },
     "out.png"},
    {"own read-only file", true,
     [](const fs::path& d, int u) { writeText(d / "out.png", "old", 0444, u); return (d / "out.png").string(); },
     ""},
    {"another user's file", true,
     [](const fs::path& d, int) { writeText(d / "out.png", "old", 0644, 0); return (d / "out.png").string(); },
     ""},
    {"another user's file it may write", true,
     [](const fs::path& d, int) { writeText(d / "out.png", "old", 0666, 0); return (d / "out.png").string(); },
     ""},
    {"live link", true,
     [](const fs::path& d, int u) {
         fs::create_directory(d / "real");
         ::chown((d / "real").c_str(), u, u);
         writeText(d / "real/k.png", "old", 0644, u);
         fs::create_symlink("real/k.png", d / "out.png");
         return (d / "out.png").string();
     },
     "real/k.png"},
    {"chain of links", true,
     [](const fs::path& d, int u) {
         writeText(d / "k.png", "old", 0644, u);
         fs::create_symlink("k.png", d / "middle.png");
         fs::create_symlink((d / "middle.png").string(), d / "out.png");
         return (d / "out.png").string();
     },
     "k.png"},
    {"dangling link", true,
     [](const fs::path& d, int) {
         fs::create_symlink("made.png", d / "out.png");
         return (d / "out.png").string();
     },
     "made.png"},
    {"link to another user's file", true,
     [](const fs::path& d, int) {
         writeText(d / "k.png", "old", 0644, 0);
         fs::create_symlink("k.png", d / "out.png");
         return (d / "out.png").string();
     },
     ""},
    {"FIFO", false,
     [](const fs::path& d, int) {
         ::mkfifo((d / "out.png").c_str(), 0666);
         return (d / "out.png").string();
     },
     ""},
};

void PrintTo(const TargetCase& c, std::ostream* out) {
    *out << c.name;
}

class SaveTargets : public ::testing::TestWithParam<TargetCase> {
  protected:
    void SetUp() override {
        user = GetParam().asOrdinaryUser ? ordinaryUserForTests() : -1;
        if (GetParam().asOrdinaryUser && user < 0)
            GTEST_SKIP() << "needs root, to save as an ordinary user";
        // The ordinary user may write the folder.
        ::chmod(dir.path().c_str(), 0777);
        target = GetParam().prepare(dir.path(), user);
    }

    // Checks the outcome: the file meant to be replaced holds `fresh`,
    // with its owner and mode; otherwise nothing changed.
    void expectOutcome(const std::function<bool(const fs::path&)>& fresh,
                       const std::map<std::string, struct stat>& before) {
        const TargetCase& c = GetParam();
        for (const auto& [name, info] : before) {
            const fs::path path = dir.path() / name;
            const struct stat now = statOf(path);
            EXPECT_EQ(now.st_uid, info.st_uid) << name;
            EXPECT_EQ(now.st_mode, info.st_mode) << name;
            if (name == c.replaced) {
                EXPECT_TRUE(fresh(path)) << name;
            } else if (S_ISREG(info.st_mode)) {
                EXPECT_EQ(textOf(path), "old") << name;
            }
        }
        if (!c.replaced.empty() && !before.count(c.replaced)) {
            EXPECT_TRUE(fresh(dir.path() / c.replaced));
        }
        EXPECT_TRUE(noLeftovers(dir.path()));
    }

    std::map<std::string, struct stat> snapshot() const {
        std::map<std::string, struct stat> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            files[entry.path().lexically_relative(dir.path()).string()] = statOf(entry.path());
        return files;
    }

    TempDir dir;
    int user = -1;
    std::string target;
};

TEST_P(SaveTargets, FileWriterReplacesOnlyWhatItMay) {
    const auto before = snapshot();
    const int outcome = writeAs(user, target);
    ASSERT_NE(outcome, 2);
    EXPECT_EQ(outcome, GetParam().replaced.empty() ? 1 : 0);
    expectOutcome([](const fs::path& p) { return textOf(p) == "new"; }, before);
}

TEST_P(SaveTargets, BatchProgramReplacesOnlyWhatItMay) {
    TempDir inputs;
    ::chmod(inputs.path().c_str(), 0755);
    const MattingScene scene = generateScene({48, 36, 2, 3});
    const std::string image = writeImage(inputs, "image.png", scene.image);
    const std::string trimap = writeImage(inputs, "trimap.png", scene.trimap);
    const auto before = snapshot();
    const ProcessResult run = runQuillfen({"-i", image, "-t", trimap, "-o", target}, user);
    if (GetParam().replaced.empty()) {
        EXPECT_EQ(run.output, "Error : Cannot save output image\n");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.errors.find("quillfen: "), std::string::npos) << "no reason given";
    } else {
        EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    }
    expectOutcome(
        [](const fs::path& p) { return !cv::imread(p.string(), cv::IMREAD_UNCHANGED).empty(); },
        before);
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveTargets, ::testing::ValuesIn(kTargets),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// As root, another user's file is replaced with its owner and mode kept.
TEST(SaveTargetsAsRoot, AnotherUsersFileKeepsItsOwner) {
    const int other = ordinaryUserForTests();
    if (other < 0) GTEST_SKIP() << "needs root";
    TempDir dir;
    const fs::path path = dir.path() / "out.png";
    writeText(path, "old", 0640, other);
    ASSERT_TRUE(writeFileAtomically(path.string(), "new", 3));
    EXPECT_EQ(textOf(path), "new");
    EXPECT_EQ(statOf(path).st_uid, static_cast<uid_t>(other));
    EXPECT_EQ(statOf(path).st_gid, static_cast<gid_t>(other));
    EXPECT_EQ(statOf(path).st_mode & 07777, 0640u);
}

// The output may not be one of the inputs, by any name: the run is refused
// before it starts and both inputs stay as they were.
TEST(SaveTargetsInputs, OutputThatIsAnInputIsRefused) {
    TempDir dir;
    const MattingScene scene = generateScene({48, 36, 2, 3});
    const std::string image = writeImage(dir, "image.png", scene.image);
    const std::string trimap = writeImage(dir, "trimap.png", scene.trimap);
    fs::create_symlink("trimap.png", dir.path() / "link.png");
    ::link(image.c_str(), dir.file("hard.png").c_str());
    const auto imageBytes = readBytes(image), trimapBytes = readBytes(trimap);
    for (const std::string& output :
         {image, trimap, dir.file("link.png"), dir.file("hard.png"), dir.file("./image.png")}) {
        const ProcessResult run = runQuillfen({"-i", image, "-t", trimap, "-o", output});
        EXPECT_EQ(run.output, "Error : Cannot save output image\n") << output;
        EXPECT_EQ(run.exitStatus, 1) << output;
        EXPECT_NE(run.errors.find("is the"), std::string::npos) << run.errors;
        EXPECT_EQ(readBytes(image), imageBytes);
        EXPECT_EQ(readBytes(trimap), trimapBytes);
    }
}

// As the kernel does for links in sticky, world-writable folders (/tmp): a
// link planted there by another user is not followed; one of this user's is.
TEST(SaveTargetsLinks, LinksPlantedInSharedFoldersAreNotFollowed) {
    const int other = ordinaryUserForTests();
    if (other < 0) GTEST_SKIP() << "needs root, to plant another user's link";
    TempDir dir;
    ::chmod(dir.path().c_str(), 01777);
    const fs::path victim = dir.path() / "victim.png";
    writeText(victim, "old", 0644, -1);
    fs::create_symlink(victim, dir.path() / "planted.png");
    ASSERT_EQ(::lchown((dir.path() / "planted.png").c_str(), other, other), 0);
    const Status refused = writeFileAtomically((dir.path() / "planted.png").string(), "new", 3);
    EXPECT_EQ(refused.code(), StatusCode::WriteFailed);
    EXPECT_NE(refused.reason().find("another user"), std::string::npos) << refused.reason();
    EXPECT_EQ(textOf(victim), "old");
    fs::create_symlink(victim, dir.path() / "mine.png");
    EXPECT_TRUE(writeFileAtomically((dir.path() / "mine.png").string(), "new", 3));
    EXPECT_EQ(textOf(victim), "new");
}

}  // namespace
