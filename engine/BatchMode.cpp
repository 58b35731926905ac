#include "engine/BatchMode.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <utility>

#include <opencv2/core/utils/logger.hpp>

#include "engine/MattingEngine.h"
#include "engine/TrimapLevels.h"
#include "imageio/ImageFile.h"
#include "imageio/OutOfMemory.h"
#include "optimizers/ThreadPool.h"

namespace {

constexpr std::array<const char*, 3> kSwitches{"-i", "-t", "-o"};

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string withoutLeadingSpaces(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// True for a long option whose value is the next argument.
bool takesValue(const std::string& argument) {
    return argument == kCutoutOption;
}

}  // namespace

bool isBatchCommandLine(const Arguments& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (takesValue(arguments[i])) {
            ++i;  // a cut-out's file name may begin with "-i"
            continue;
        }
        if (startsWith(arguments[i], "-i")) return true;
    }
    return false;
}

std::string switchValue(const Arguments& arguments, const std::string& name) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (takesValue(argument)) {
            ++i;  // the cut-out's file is never a switch
            continue;
        }
        for (const char* known : kSwitches) {
            if (!startsWith(argument, known)) continue;
            std::string value = withoutLeadingSpaces(argument.substr(2));
            if (value.empty() && i + 1 < arguments.size())
                value = withoutLeadingSpaces(arguments[++i]);
            if (name == known) return value;
            break;
        }
    }
    return {};
}

namespace {

// Where `option` stands as an argument of its own: arguments are read as
// switchValue() reads them, so a switch's value (or --cutout's) never counts.
std::optional<std::size_t> longOptionIndex(const Arguments& arguments, const std::string& option) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == option) return i;
        if (takesValue(argument)) {
            ++i;
            continue;
        }
        for (const char* known : kSwitches) {
            if (!startsWith(argument, known)) continue;
            // A switch standing alone takes the next argument as its value.
            if (withoutLeadingSpaces(argument.substr(2)).empty()) ++i;
            break;
        }
    }
    return std::nullopt;
}

}  // namespace

bool hasLongOption(const Arguments& arguments, const std::string& option) {
    return longOptionIndex(arguments, option).has_value();
}

std::string longOptionValue(const Arguments& arguments, const std::string& option) {
    const auto at = longOptionIndex(arguments, option);
    return at && *at + 1 < arguments.size() ? arguments[*at + 1] : std::string();
}

BatchResult runBatchCommand(const Arguments& arguments, bool adaptThreads) {
    std::vector<std::string> diagnostics;
    auto error = [&diagnostics](const char* text, const std::string& why = {}) {
        if (!why.empty()) diagnostics.push_back("quillfen: " + why);
        return BatchResult{text, 1, diagnostics};
    };
    try {
        CMattingEngine engine;
        if (hasLongOption(arguments, kQualityOption)) engine.setParams(MattingParams::qualityPreset());
        const std::string input = switchValue(arguments, "-i");
        if (input.empty()) return error("Error : -i input_file switch does not exist");
        const std::string trimap = switchValue(arguments, "-t");
        if (trimap.empty()) return error("Error : -t trimap_file switch does not exist");
        const std::string output = switchValue(arguments, "-o");
        if (output.empty()) return error("Error : -o out_file switch does not exist");
        // A run started beside other processes that keep every processor
        // busy takes one thread: helpers would gain it little and make it
        // wait for their turn at every loop's end.
        auto adaptThreadsToLoad = [adaptThreads] {
            if (adaptThreads && !std::getenv("OMP_NUM_THREADS") && parallelThreads() > 1 &&
                systemSaturated())
                setParallelThreads(1);
        };
        adaptThreadsToLoad();
        const auto loaded = engine.loadInputAndTrimap(input, trimap);
        if (!loaded.input) return error("Error : Cannot load input image", loaded.input.reason());
        if (!loaded.trimap)
            return error("Error : Cannot load trimap image", loaded.trimap.reason());
        // Writing the matte over an input would destroy it.
        for (const auto& [path, what] : {std::pair{input, "input image"}, std::pair{trimap, "trimap"}})
            if (isSameFile(output, path))
                return error("Error : Cannot save output image",
                             output + ": the output is the " + what + " " + path +
                                 "; nothing was written");
        // Refused before the run, as a target the matte could not be written to.
        if (Status target = checkMatteTarget(output); !target)
            return error("Error : Cannot save output image", target.reason());
        const bool wantsCutout = hasLongOption(arguments, kCutoutOption);
        const std::string cutout = longOptionValue(arguments, kCutoutOption);
        if (wantsCutout) {
            // Refused before the run, as a file that could not take a cut-out.
            const Status fits = cutout.empty()
                                    ? Status{StatusCode::NothingToDo, "--cutout needs a file name"}
                                    : checkCutoutFormat(cutout);
            if (!fits) return error("Error : Cannot save cut-out image", fits.reason());
            auto resolved = [](const std::string& path) {
                std::error_code ec;
                const auto canonical = std::filesystem::weakly_canonical(path, ec);
                return ec ? std::filesystem::path(path) : canonical;
            };
            for (const auto& [path, what] :
                 {std::pair{input, "input image"}, std::pair{trimap, "trimap"}, std::pair{output, "matte"}})
                if (resolved(cutout) == resolved(path) || isSameFile(cutout, path))
                    return error("Error : Cannot save cut-out image",
                                 cutout + ": the cut-out is the " + what + " " + path +
                                     "; nothing was written");
        }
        if (const StrayTrimapLevels stray = findStrayTrimapLevels(engine.getImage(kTrimapImage));
            stray.any())
            diagnostics.push_back("quillfen: warning: " + describeStrayTrimapLevels(stray));
        // Looked at again once the files are read: processes started
        // together are running by now.
        adaptThreadsToLoad();
        // The matte alone unless a cut-out needs the foreground colours too.
        const RunOutcome run =
            wantsCutout ? engine.runWholeImage() : engine.runWithStrategy(RunStrategy::Automatic);
        if (run.status.code() == StatusCode::OutOfMemory)
            return error("Error : Not enough memory to compute matte");
        if (!run.ok()) return error("Error : Cannot compute matte", run.status.reason());
        float seconds = run.seconds;
        if (wantsCutout && hasLongOption(arguments, kImproveFgOption)) {
            const RunOutcome improved = engine.improveForeground();
            if (improved.status.code() == StatusCode::OutOfMemory)
                return error("Error : Not enough memory to compute matte");
            if (!improved.ok()) return error("Error : Cannot compute matte", improved.status.reason());
            seconds += improved.seconds;
        }
        if (Status saved = writeImageFile(output, engine.getImage(kAlphaImage)); !saved)
            return error("Error : Cannot save output image", saved.reason());
        if (wantsCutout)
            if (Status saved = writeCutoutFile(cutout, engine.cutout(), engine.inputProfile()); !saved)
                return error("Error : Cannot save cut-out image", saved.reason());
        char text[128];
        std::snprintf(text, sizeof text, "Done. Processing time : %f seconds",
                      static_cast<double>(seconds));
        return {text, 0, diagnostics};
    } catch (const std::exception& e) {
        // OpenCV reports a failed allocation or an internal failure by throwing.
        if (isOutOfMemory(e)) return error("Error : Not enough memory to compute matte");
        return error("Error : Cannot compute matte", e.what());
    }
}

void runBatch(const Arguments& arguments) {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    const BatchResult result = runBatchCommand(arguments, true);
    for (const std::string& line : result.diagnostics) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::printf("%s\n", result.message.c_str());
    std::fflush(stdout);
    std::exit(result.exitStatus);
}
