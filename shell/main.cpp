// Quillfen entry point. --help, --version, a usage error and a command line
// with an argument beginning with "-i" (the batch program) are done before
// anything of the window system exists, so they need no display and never
// load the window toolkit; otherwise the window application starts, from its
// module.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "engine/BatchMode.h"
#include "engine/CommandLine.h"
#include "imageio/PrivateModule.h"
#include "shell/WindowModuleApi.h"

namespace {

// True when the window system can be reached (or a platform was chosen).
bool haveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments(argv, argv + argc);
    const CommandChoice choice = chooseCommand(arguments);
    if (const auto status = runCommandWithoutWindow(arguments, choice)) return *status;
    if (!haveDisplay()) {
        std::printf("%s\n", shortUsage().c_str());
        std::fprintf(stderr, "quillfen: no display for the window application\n");
        return 1;
    }
    // Kept loaded until the process ends.
    void* module = private_module::open(kWindowModuleName);
    const auto windowMain =
        module ? reinterpret_cast<QuillfenWindowMain>(::dlsym(module, kWindowMainSymbol)) : nullptr;
    if (!windowMain) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "quillfen: cannot load the window application (%s)%s%s\n",
                     kWindowModuleName, why ? ": " : "", why ? why : "");
        return 1;
    }
    return windowMain(argc, argv);
}
