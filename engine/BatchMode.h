#pragma once

#include <string>
#include <vector>

// The program's arguments, the program path first.
using Arguments = std::vector<std::string>;

// True when the command line asks for batch mode: an argument after the
// program path begins with "-i".
bool isBatchCommandLine(const Arguments& arguments);

// The value of a switch ("-i", "-t" or "-o"). Arguments after the program
// path are read from left to right; an argument that begins with a switch
// takes as its value the rest of itself, or the next argument when that rest
// is empty (the next argument is then consumed). Spaces at the start of a
// value are skipped. The first occurrence of the switch counts; empty when it
// does not occur or has no value.
std::string switchValue(const Arguments& arguments, const std::string& name);

// The batch program's long options: quality mode, the cut-out file (the next
// argument is its value) and Improve Fg before the cut-out is made.
inline constexpr const char* kQualityOption = "--quality";
inline constexpr const char* kCutoutOption = "--cutout";
inline constexpr const char* kImproveFgOption = "--improve-fg";

// The value of a long option that takes one (--cutout FILE): the argument
// after it, whole; empty when the option does not stand as an argument of its
// own or has nothing after it.
std::string longOptionValue(const Arguments& arguments, const std::string& option);

// True when `option` stands as an argument of its own after the program
// path, not taken as the value of a switch (arguments read as switchValue()
// reads them).
bool hasLongOption(const Arguments& arguments, const std::string& option);

// Outcome of one batch run: the single line to print, the exit status, and
// lines for standard error (warnings, and why a step failed).
struct BatchResult {
    std::string message;
    int exitStatus;
    std::vector<std::string> diagnostics;
};

// Mattes `-i` input with `-t` trimap using the default parameters, or quality
// mode's preset with `--quality`, and writes the alpha matte to `-o`; with
// `--cutout FILE` also the cut-out (PNG, TIFF or WebP, with the input's colour
// profile in a PNG), its colours improved first with `--improve-fg`. Exit
// status 0 after "Done. ...", 1 after an error. An output that is the input
// image or the trimap file (after links) is refused before the run. A
// trimap holding levels other than the four codes gives a warning.
// With `adaptThreads`, a run started beside other processes that keep every
// processor busy takes one thread, unless OMP_NUM_THREADS sets the count
// (the matte is the same at any count).
BatchResult runBatchCommand(const Arguments& arguments, bool adaptThreads = false);

// Runs the batch command, prints its diagnostics to standard error and its
// one line to standard output, and ends the process with its exit status.
// Never returns.
[[noreturn]] void runBatch(const Arguments& arguments);
