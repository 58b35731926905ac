// Quillfen entry point. A command line with an argument beginning with "-i"
// runs the batch program before anything of the window system exists, so it
// needs no display; otherwise the window application starts.
#include <cstdio>
#include <cstdlib>

#include "engine/BatchMode.h"
#include "shell/GuardedApplication.h"
#include "shell/MainFrame.h"
#include "shell/QuillfenApp.h"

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
    if (isBatchCommandLine(arguments)) runBatch(arguments);
    if (!haveDisplay()) {
        std::printf("usage: quillfen -i input_image -t trimap_image -o alpha_output [--quality]\n");
        std::fprintf(stderr, "quillfen: no display for the window application\n");
        return 1;
    }

    CGuardedApplication application(argc, argv);
    QApplication::setOrganizationName("Local AppWizard-Generated Applications");
    QApplication::setApplicationName("Quillfen");
    CQuillfenApp quillfen;
    if (!quillfen.initInstance(QApplication::arguments())) return 1;
    return QApplication::exec();
}
