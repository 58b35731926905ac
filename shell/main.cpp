// Quillfen entry point. A command line with an argument beginning with "-i"
// runs the batch program before anything of the window system exists, so it
// needs no display.
#include <cstdio>

#include "engine/BatchMode.h"

int main(int argc, char** argv) {
    const Arguments arguments(argv, argv + argc);
    if (isBatchCommandLine(arguments)) runBatch(arguments);
    std::printf("usage: quillfen -i input_image -t trimap_image -o alpha_output\n");
    return 0;
}
