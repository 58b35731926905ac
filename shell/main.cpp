// Quillfen entry point. A command line holding "-i" after its first character
// runs the batch program before anything of the window system exists, so it
// needs no display.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/BatchMode.h"

int main(int argc, char** argv) {
    const std::string commandLine = joinCommandLine(std::vector<std::string>(argv, argv + argc));
    if (isBatchCommandLine(commandLine)) runBatch(commandLine);
    std::printf("usage: quillfen -i input_image -t trimap_image -o alpha_output\n");
    return 0;
}
