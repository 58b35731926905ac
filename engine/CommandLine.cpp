/*
 * Decides from the arguments which command the program runs, and carries out every command but the
 * window application. chooseCommand checks, in order, --help, --version and --sequence, then any
 * unknown "--" token, then batch mode, then batch-only options used without batch mode; anything
 * else opens the window. Each check goes through hasLongOption, so a token taken as a switch's
 * value or as the cut-out's file name never counts as an option. runCommandWithoutWindow turns the
 * choice into printed text and an exit status, or hands control to the batch or sequence runner.
 */
#include "engine/CommandLine.h"

#include <array>
#include <cstdio>

#include "engine/SequenceRun.h"
#include "engine/Version.h"

namespace {

constexpr std::array<const char*, 5> kLongOptions{"--help", "--version", kQualityOption,
                                                  kCutoutOption, kImproveFgOption};

bool isLongOptionToken(const std::string& argument) {
    // A bare "--" is not an option token: at least one character must follow the dashes.
    return argument.size() > 2 && argument.compare(0, 2, "--") == 0;
}

bool known(const std::string& option) {
    for (const char* name : kLongOptions)
        if (option == name) return true;
    return false;
}

}  // namespace

CommandChoice chooseCommand(const Arguments& arguments) {
    // This is checked first, so "quillfen -i a --help" prints the help instead of running a batch.
    if (hasLongOption(arguments, "--help")) return {CommandKind::Help, {}};
    if (hasLongOption(arguments, "--version")) return {CommandKind::Version, {}};
    // --sequence is chosen before unknown options are checked, because its own options such as
    // --trimaps are not in kLongOptions and would otherwise be reported as errors.
    if (hasLongOption(arguments, "--sequence")) return {CommandKind::Sequence, {}};
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The hasLongOption test skips a "--" token consumed as a value. In "-o --x", --x is the
        // matte's file name, not an unknown option.
        if (isLongOptionToken(argument) && !known(argument) && hasLongOption(arguments, argument))
            return {CommandKind::Error, "quillfen: unknown option '" + argument + "'"};
    }
    // This is reached only when every "--" token is known, so batch mode may carry --quality,
    // --cutout and --improve-fg.
    if (isBatchCommandLine(arguments)) return {CommandKind::Batch, {}};
    // The batch program's options mean nothing to the window application.
    for (const char* batchOnly : {kQualityOption, kCutoutOption, kImproveFgOption})
        if (hasLongOption(arguments, batchOnly))
            return {CommandKind::Error, std::string("quillfen: option '") + batchOnly +
                                            "' is for the batch program (-i IMAGE -t TRIMAP -o MATTE)"};
    return {CommandKind::Window, {}};
}

std::optional<int> runCommandWithoutWindow(const Arguments& arguments, const CommandChoice& choice) {
    switch (choice.kind) {
        case CommandKind::Help:
            // fputs adds no newline, but the usage text already ends with one.
            std::fputs(usageText().c_str(), stdout);
            return 0;
        case CommandKind::Version:
            std::printf("%s\n", versionText().c_str());
            return 0;
        case CommandKind::Error:
            // Both the error line and the hint go to standard error, before exit status 1.
            std::fprintf(stderr, "%s\n%s\n", choice.error.c_str(), usageHint().c_str());
            return 1;
        case CommandKind::Sequence:
            return runSequenceCommand(arguments);
        case CommandKind::Batch:
            // runBatch ends the process and never returns, so no break is needed before the Window
            // case.
            runBatch(arguments);
        case CommandKind::Window:
            break;
    }
    return std::nullopt;
}

std::string versionText() {
    return std::string("quillfen ") + kQuillfenVersion;
}

std::string shortUsage() {
    return "usage: quillfen -i input_image -t trimap_image -o alpha_output [--quality]";
}

std::string usageHint() {
    return "Try 'quillfen --help' for more information.";
}

std::string usageText() {
    // The raw string keeps the layout exactly as printed, and its closing delimiter on a line of
    // its own makes the text end with a newline.
    return R"(Usage: quillfen [PROJECT.qfp | IMAGE ...]
       quillfen -i IMAGE -t TRIMAP -o MATTE [--quality] [--cutout FILE [--improve-fg]]
       quillfen --sequence FRAMES --trimaps TRIMAPS --out OUT [--propagate flow|difference]
                [--threshold 15] [--quality] [--resume] [--shard K/N] [--jobs N]
       quillfen --help | --version

Trimap-based natural-image matting: from a colour photograph and a trimap,
a soft alpha matte and the true foreground colours.

Without -i the window application starts and opens the projects and images
named (with no display to show it on, the usage line is printed instead).

Batch mode (an argument beginning with -i):
  -i IMAGE     the photograph
  -t TRIMAP    the trimap, a grey image of the photograph's size: 0 background,
               128 unknown, 200 missing (solved as unknown), 255 foreground;
               any other level is kept and becomes alpha (a warning says so)
  -o MATTE     the alpha matte to write; its extension picks the format
  --quality    quality mode: a closer-following matte at some extra time
  --cutout FILE
               also the cut-out: the foreground colours with the matte as
               straight alpha (transparent pixels black), PNG, TIFF or WebP
               by the extension; the photograph's colour profile in a PNG
  --improve-fg improve the foreground colours before the cut-out is made
A switch's value is the rest of its own argument (-ialpha.png) or the next
argument, whole. The switches come in any order.

Many images (--sequence): every image of FRAMES and of its subfolders (shots),
in natural name order, with the trimap of the same base name from TRIMAPS
(same subfolders); a frame without one gets its trimap from the previous
frame's matte (--propagate flow: along the optical flow, the default;
difference: pixels whose colour changed by less than --threshold levels keep
their label). Mattes go to OUT as BASE.png. Images that all have trimaps run
--jobs at a time (default: one per core); a shot runs in order. --resume skips
frames whose matte exists and reads; --shard K/N takes every N-th item from
the K-th, so that N machines share the work. One line per frame on standard
error, "Sequence: D done, S skipped, F failed, T seconds" on standard output.

Options:
  --help       this text, then exit
  --version    the version, then exit

The batch program prints one line, "Done. Processing time : 0.123000 seconds"
or an error such as "Error : Cannot load trimap image", and warnings and the
reasons of failures on standard error.

Exit status: 0 on success, 1 on any error (a usage error included).
)";
}
