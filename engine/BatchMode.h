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

// The batch program's long option for quality mode.
inline constexpr const char* kQualityOption = "--quality";

// True when `option` stands as an argument of its own after the program
// path, not taken as the value of a switch (arguments read as switchValue()
// reads them).
bool hasLongOption(const Arguments& arguments, const std::string& option);

// Outcome of one batch run: the single line to print and the exit status.
struct BatchResult {
    std::string message;
    int exitStatus;
};

// Mattes `-i` input with `-t` trimap using the default parameters, or quality
// mode's preset with `--quality`, and writes the alpha matte to `-o`. Exit status 0 after "Done. ...", 1 after an error.
BatchResult runBatchCommand(const Arguments& arguments);

// Runs the batch command, prints its one line to standard output and ends the
// process with its exit status. Never returns.
[[noreturn]] void runBatch(const Arguments& arguments);
