/*
 * Mattes folders of frames in batches. planSequence reads the image files of the frames folder and
 * of each subfolder, each subfolder being a shot. A shot whose every frame has a trimap becomes
 * one item per frame; any other shot becomes one item holding all its frames in natural order.
 * Only the chosen shard's items are kept. Worker threads pull whole items off a shared atomic
 * index, so one item's frames run in order on one thread and can take trimaps propagated from the
 * frame before. CSequenceState keeps the counts and numbered progress lines under one mutex.
 */
#include "engine/SequenceRun.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/MattingEngine.h"
#include "engine/TrimapPropagation.h"
#include "imageio/ImageFile.h"
#include "optimizers/ThreadPool.h"

namespace {

namespace fs = std::filesystem;

bool isImageName(const fs::path& path) {
    std::string extension = path.extension().string();
    // Lowercases the extension byte by byte so "IMG.JPG" matches ".jpg"; a name without extension
    // has an empty one and matches nothing.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp", ".webp", ".ppm",
                              ".pgm", ".pnm"})
        if (extension == known) return true;
    return false;
}

// The image files of a folder (not its subfolders), in natural order.
std::vector<std::string> imagesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error_code, a missing or unopenable folder yields no entries instead of throwing, so
    // the caller gets an empty list; only file names are kept, not paths.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && isImageName(entry.path()))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

// The trimap of a frame: the image of the same base name in the shot's trimap
// folder (a PNG first), if any.
std::optional<fs::path> trimapOf(const SequenceOptions& options, const std::string& shot,
                                 const std::string& frame) {
    const fs::path folder = fs::path(options.trimaps) / shot;
    const std::string base = fs::path(frame).stem().string();
    std::error_code ec;
    // A PNG of the same stem is tried directly; otherwise the folder is listed in natural order
    // and the first image of that stem wins, so with a.bmp and a.tif side by side a.bmp is taken.
    if (fs::is_regular_file(folder / (base + ".png"), ec)) return folder / (base + ".png");
    for (const std::string& name : imagesIn(folder))
        if (fs::path(name).stem().string() == base) return folder / name;
    return std::nullopt;
}

fs::path outputOf(const SequenceOptions& options, const std::string& shot, const std::string& frame) {
    // The matte is always a PNG named by the frame's stem, in the shot's subfolder of the output
    // folder.
    return fs::path(options.out) / shot / (fs::path(frame).stem().string() + ".png");
}

std::string frameName(const std::string& shot, const std::string& frame) {
    return shot.empty() ? frame : shot + "/" + frame;
}

// The previous frame of a shot and its matte, for propagation.
struct PreviousResult {
    cv::Mat frame;
    cv::Mat alpha;
};

// Shared by the workers: the items still to take, the counts and the lines.
class CSequenceState {
  public:
    // The report callback is held by reference, so it must outlive the state; runSequence keeps
    // both within the same call.
    CSequenceState(int total, const std::function<void(const std::string&)>& report)
        : m_total(total), m_report(report) {}

    void frameDone(const std::string& name, const std::string& how) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_summary.done;
        say(name, how);
    }
    void frameMissed(const std::string& name, const std::string& why, bool failed) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // A failure and a skip differ only in which count grows; both are listed in failures with
        // their reason.
        ++(failed ? m_summary.failed : m_summary.skipped);
        m_summary.failures.push_back(name + ": " + why);
        say(name, (failed ? "failed: " : "skipped: ") + why);
    }
    SequenceSummary summary() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_summary;
    }

  private:
    // Called only with m_mutex held, so the running number and the callback are serialized; lines
    // are numbered in the order frames finish, not their order in the sequence, and resumed frames
    // count too.
    void say(const std::string& name, const std::string& what) {
        ++m_reported;
        if (m_report)
            m_report("frame " + std::to_string(m_reported) + " of " + std::to_string(m_total) +
                     ": " + name + " " + what);
    }

    std::mutex m_mutex;
    const int m_total;
    int m_reported = 0;
    SequenceSummary m_summary;
    const std::function<void(const std::string&)>& m_report;
};

// Mattes one frame; the previous result of its shot, if any, gives its
// trimap when it has none. Returns this frame's result for the next frame.
std::optional<PreviousResult> matteFrame(const SequenceOptions& options, const SequenceItem& item,
                                         const std::string& frame,
                                         const std::optional<PreviousResult>& previous,
                                         CSequenceState& state) {
    // Every way out reports this frame once, as done, failed or skipped; a miss returns nothing,
    // so the item's next frame has no previous result and, without its own trimap, is skipped as
    // well.
    const std::string name = frameName(item.shot, frame);
    const fs::path input = fs::path(options.frames) / item.shot / frame;
    const fs::path output = outputOf(options, item.shot, frame);
    const auto started = std::chrono::steady_clock::now();
    try {
        CMattingEngine engine;
        if (options.quality) engine.setParams(MattingParams::qualityPreset());
        if (Status loaded = engine.loadInputImage(input.string()); !loaded) {
            state.frameMissed(name, loaded.reason(), true);
            return std::nullopt;
        }
        // An output that readImageFile accepts, given the frame's size as expected, counts as
        // done, and its matte becomes the previous result so propagation carries on past resumed
        // frames.
        if (options.resume) {
            cv::Mat alpha;
            ImageLimits limits;
            limits.expectedSize = cv::Size(engine.width(), engine.height());
            if (readImageFile(output.string(), false, alpha, limits)) {
                state.frameDone(name, "done before");
                return PreviousResult{engine.getImage(kInputImage), alpha};
            }
        }
        const auto trimap = trimapOf(options, item.shot, frame);
        if (trimap) {
            if (Status loaded = engine.loadTrimap(trimap->string()); !loaded) {
                state.frameMissed(name, loaded.reason(), true);
                return std::nullopt;
            }
        } else if (previous && previous->frame.size() == engine.getImage(kInputImage).size()) {
            const cv::Mat image = engine.getImage(kInputImage);
            const cv::Mat propagated =
                options.propagation == Propagation::Difference
                    ? propagateByDifference(previous->frame, previous->alpha, image, options.threshold)
                    : propagateByFlow(previous->frame, previous->alpha, image);
            if (propagated.empty()) {
                state.frameMissed(name, "no optical flow: it needs the codecs module", true);
                return std::nullopt;
            }
            if (Status set = engine.setTrimap(propagated); !set) {
                state.frameMissed(name, set.reason(), true);
                return std::nullopt;
            }
        } else {
            state.frameMissed(name, "no trimap and no previous result", false);
            return std::nullopt;
        }
        // Only the matte is written: no foreground colours or composite.
        const RunOutcome run = engine.runWithStrategy(RunStrategy::Automatic);
        if (!run.ok()) {
            state.frameMissed(name, run.status.reason(), true);
            return std::nullopt;
        }
        std::error_code ec;
        // An error creating the folder is not reported by itself; only a failed write counts the
        // frame as failed.
        fs::create_directories(output.parent_path(), ec);
        if (Status saved = writeImageFile(output.string(), engine.getImage(kAlphaImage)); !saved) {
            state.frameMissed(name, saved.reason(), true);
            return std::nullopt;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char text[64];
        // snprintf bounds the line to the 64-byte buffer; frames whose trimap was propagated say
        // so.
        std::snprintf(text, sizeof text, "done (%.2f s%s)", seconds, trimap ? "" : ", propagated");
        state.frameDone(name, text);
        return PreviousResult{engine.getImage(kInputImage), engine.getImage(kAlphaImage)};
    } catch (const std::exception& e) {
        state.frameMissed(name, e.what(), true);
        return std::nullopt;
    }
}

}  // namespace

bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Runs of digits in both names compare as numbers, everything else byte by byte as
        // unsigned characters, so case matters and "frame9" sorts before "frame10".
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            // Numbers compare by value: without leading zeros, the longer is larger.
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            // Leading zeros are skipped but a run's last digit is kept, so "000" compares as "0";
            // runs of equal significant length then compare digit by digit.
            std::size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj;
            const int order = a.compare(si, ei - si, b, sj, ej - sj);
            if (order != 0) return order < 0;
            // Equal numbers move both indexes past their runs, whose lengths may differ when zeros
            // led.
            i = ei, j = ej;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i, ++j;
    }
    // Once either name is used up the shorter remainder comes first, so a name sorts before any
    // longer name it begins; "frame007" and "frame7" end in the character comparison, where '0' <
    // '7' puts "frame007" first.
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;  // equal by nature ("frame01" and "frame1"): by characters
}

Status planSequence(const SequenceOptions& options, std::vector<SequenceItem>& items) {
    std::error_code ec;
    if (!fs::is_directory(options.frames, ec))
        return {StatusCode::FileMissing, "no such folder: " + options.frames};
    // The empty shot stands for the frames folder itself and always comes first, then the
    // subfolders in natural order.
    std::vector<std::string> shots = {""};
    std::vector<std::string> subfolders;
    for (const auto& entry : fs::directory_iterator(options.frames, ec))
        if (entry.is_directory(ec)) subfolders.push_back(entry.path().filename().string());
    // An error opening the folder leaves the loop empty and ec set, so the plan fails as
    // unreadable.
    if (ec) return {StatusCode::Unreadable, options.frames + ": " + ec.message()};
    std::sort(subfolders.begin(), subfolders.end(), naturalLess);
    shots.insert(shots.end(), subfolders.begin(), subfolders.end());

    std::vector<SequenceItem> all;
    for (const std::string& shot : shots) {
        const std::vector<std::string> frames = imagesIn(fs::path(options.frames) / shot);
        if (frames.empty()) continue;
        // With a trimap for every frame no frame needs propagation, so the frames can be spread
        // over workers; one missing trimap keeps the whole shot together so its frames run one
        // after another.
        const bool everyTrimap = std::all_of(frames.begin(), frames.end(), [&](const std::string& f) {
            return trimapOf(options, shot, f).has_value();
        });
        if (everyTrimap) {
            // Independent images: each one an item.
            for (const std::string& frame : frames) all.push_back({shot, {frame}, false});
        } else {
            all.push_back({shot, frames, true});
        }
    }
    items.clear();
    // Items are dealt round-robin over shards in plan order: with --shard 2/3 the items at indexes
    // 1, 4, 7 are kept. shards must be at least 1, as the argument parser ensures.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (static_cast<int>(i % static_cast<std::size_t>(options.shards)) == options.shard - 1)
            items.push_back(std::move(all[i]));
    return {};
}

SequenceSummary runSequence(const SequenceOptions& options,
                            const std::function<void(const std::string&)>& report,
                            const std::atomic<bool>* cancel) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<SequenceItem> items;
    // A failed plan counts as one failure with its reason, reported and listed, and no frame is
    // run.
    if (Status planned = planSequence(options, items); !planned) {
        SequenceSummary failed;
        failed.failed = 1;
        failed.failures.push_back(planned.reason());
        if (report) report(planned.reason());
        return failed;
    }
    int total = 0;
    for (const SequenceItem& item : items) total += static_cast<int>(item.frames.size());
    CSequenceState state(total, report);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // Each worker takes the next unclaimed index until none are left; a whole item stays on
        // one thread, and previous starts empty for each item.
        for (std::size_t i = next++; i < items.size(); i = next++) {
            std::optional<PreviousResult> previous;
            for (const std::string& frame : items[i].frames) {
                // Cancellation is checked before each frame, so the frame in progress finishes;
                // frames not reached are neither counted nor reported.
                if (cancel && cancel->load()) return;
                previous = matteFrame(options, items[i], frame, previous, state);
            }
        }
    };
    // A jobs value of 0 or less takes parallelThreads(); the count is clamped to at least 1 and at
    // most the number of items, as an item is never split: 8 jobs over 3 items run 3 workers.
    const int jobs = std::clamp(options.jobs > 0 ? options.jobs : parallelThreads(), 1,
                                std::max(1, static_cast<int>(items.size())));
    std::vector<std::thread> workers;
    // The calling thread is one of the workers, so jobs - 1 threads are started, and all are
    // joined before the summary is read.
    for (int k = 1; k < jobs; ++k) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    SequenceSummary summary = state.summary();
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return summary;
}

namespace {

// Reads the command's arguments into `options`; the reason when they are not
// the command's.
std::optional<std::string> parseSequenceArguments(const std::vector<std::string>& arguments,
                                                  SequenceOptions& options) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Consumes the following argument by advancing i, so the loop never reads a value as an
        // option; at the end of the list it gives nothing.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) return std::nullopt;
            return arguments[++i];
        };
        if (argument == "--quality") {
            options.quality = true;
        } else if (argument == "--resume") {
            options.resume = true;
        } else if (argument == "--sequence" || argument == "--trimaps" || argument == "--out" ||
                   argument == "--propagate" || argument == "--threshold" ||
                   argument == "--shard" || argument == "--jobs") {
            const auto given = value();
            if (!given) return argument + " needs a value";
            const std::string& v = *given;
            if (argument == "--sequence") {
                options.frames = v;
            } else if (argument == "--trimaps") {
                options.trimaps = v;
            } else if (argument == "--out") {
                options.out = v;
            } else if (argument == "--propagate") {
                if (v != "flow" && v != "difference") return "--propagate is flow or difference, not '" + v + "'";
                options.propagation = v == "flow" ? Propagation::Flow : Propagation::Difference;
            } else if (argument == "--threshold") {
                char* end = nullptr;
                options.threshold = std::strtof(v.c_str(), &end);
                // The whole string must parse and the value lie in (0, 255]: "12.5" passes, "0"
                // and "12x" fail, and the negated test also rejects NaN.
                if (v.empty() || *end != '\0' || !(options.threshold > 0.0f) || options.threshold > 255.0f)
                    return "--threshold is a number of levels above 0, not '" + v + "'";
            } else if (argument == "--shard") {
                int k = 0, n = 0;
                char slash = 0, extra = 0;
                // Exactly three conversions must succeed: "2/3" gives k = 2, n = 3, while a
                // trailing character in "2/3x" makes four and "2-3" fails the slash check.
                if (std::sscanf(v.c_str(), "%d%c%d%c", &k, &slash, &n, &extra) != 3 || slash != '/' ||
                    n < 1 || k < 1 || k > n)
                    return "--shard is K/N with 1 <= K <= N, not '" + v + "'";
                options.shard = k, options.shards = n;
            } else {
                char* end = nullptr;
                const long jobs = std::strtol(v.c_str(), &end, 10);
                if (v.empty() || *end != '\0' || jobs < 1 || jobs > 1024)
                    return "--jobs is a number of images at once from 1, not '" + v + "'";
                options.jobs = static_cast<int>(jobs);
            }
        } else {
            return "unexpected argument '" + argument + "'";
        }
    }
    if (options.frames.empty() || options.out.empty())
        return "--sequence FRAMES and --out OUT are needed";
    if (options.trimaps.empty()) return "--trimaps TRIMAPS is needed";
    return std::nullopt;
}

}  // namespace

int runSequenceCommand(const std::vector<std::string>& arguments) {
    SequenceOptions options;
    if (const auto problem = parseSequenceArguments(arguments, options)) {
        std::fprintf(stderr, "quillfen: %s\nTry 'quillfen --help' for more information.\n",
                     problem->c_str());
        return 1;
    }
    // Each progress line is written and flushed at once on standard error, leaving standard output
    // to the summary line.
    const SequenceSummary summary = runSequence(options, [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    });
    std::printf("Sequence: %d done, %d skipped, %d failed, %.2f seconds\n", summary.done,
                summary.skipped, summary.failed, summary.seconds);
    std::fflush(stdout);
    return summary.ok() ? 0 : 1;
}
