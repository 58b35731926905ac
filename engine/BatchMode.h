#pragma once

#include <string>
#include <vector>

// The whole command line as one string: the program path and each argument,
// joined by single spaces.
std::string joinCommandLine(const std::vector<std::string>& arguments);

// True when the command line asks for batch mode: "-i" occurs after its first
// character.
bool isBatchCommandLine(const std::string& commandLine);

// The token after the first occurrence of `switchText` anywhere in the line:
// spaces after the switch are skipped, the value ends at the next space (no
// quoting). Empty when the switch does not occur.
std::string extractSwitchValue(const std::string& commandLine, const std::string& switchText);

// Outcome of one batch run: the single line to print and the exit status.
struct BatchResult {
    std::string message;
    int exitStatus;
};

// Mattes `-i` input with `-t` trimap using the default parameters and writes
// the alpha matte to `-o`. Exit status 0 after "Done. ...", 1 after an error.
BatchResult runBatchCommand(const std::string& commandLine);

// Runs the batch command, prints its one line to standard output and ends the
// process with its exit status. Never returns.
[[noreturn]] void runBatch(const std::string& commandLine);
