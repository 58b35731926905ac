#pragma once

#include <optional>
#include <string>

#include "engine/BatchMode.h"

// What a command line asks the program to do, read before anything else is.
enum class CommandKind {
    Help,     // --help: the usage on standard output, exit status 0
    Version,  // --version: the name and version, exit status 0
    Batch,    // an argument begins with "-i": the batch program
    Sequence, // --sequence: a folder or image sequence, headless
    Window,   // anything else: the window application (files to open)
    Error,    // a long option that is not one of ours
};

struct CommandChoice {
    CommandKind kind = CommandKind::Window;
    std::string error;  // for Error: the line that names the option
};

// Long options are arguments of their own beginning with "--" (the value of
// a switch never is one, however it begins): --help and --version win over
// everything, --sequence chooses the sequence command (which reads its own
// options), an unknown one is an error, --quality belongs to batch mode.
// Otherwise batch mode when an argument begins with "-i", else the window
// application.
CommandChoice chooseCommand(const Arguments& arguments);

// Carries out every command but the window application: prints the help or
// the version (exit status 0), a usage error (1), or runs the batch program
// (which ends the process). Returns the exit status, or nothing for Window.
std::optional<int> runCommandWithoutWindow(const Arguments& arguments, const CommandChoice& choice);

// The text of --help: both forms, every option, the trimap levels and the
// exit status.
std::string usageText();
// The one line of --version: "quillfen 1.2.3".
std::string versionText();
// The one-line usage the program prints where the window application
// cannot start.
std::string shortUsage();
// The hint after a usage error.
std::string usageHint();
