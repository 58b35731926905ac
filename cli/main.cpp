// Quillfen without the window application, for servers and clusters: the
// same command line (--help, --version, the batch program); where the window
// application would start, the usage line and exit status 1.
#include <cstdio>

#include "engine/BatchMode.h"
#include "engine/CommandLine.h"

int main(int argc, char** argv) {
    const Arguments arguments(argv, argv + argc);
    const CommandChoice choice = chooseCommand(arguments);
    if (const auto status = runCommandWithoutWindow(arguments, choice)) return *status;
    std::printf("%s\n", shortUsage().c_str());
    std::fprintf(stderr, "quillfen: this build has no window application\n");
    return 1;
}
