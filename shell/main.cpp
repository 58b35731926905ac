// Quillfen entry point. --help, --version, a usage error and a command line
// with an argument beginning with "-i" (the batch program) are done before
// anything of the window system exists, so they need no display; otherwise
// the window application starts.
#include <cstdio>
#include <cstdlib>

#include <QIcon>

#include "engine/BatchMode.h"
#include "engine/CommandLine.h"
#include "engine/Version.h"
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
    const CommandChoice choice = chooseCommand(arguments);
    if (const auto status = runCommandWithoutWindow(arguments, choice)) return *status;
    if (!haveDisplay()) {
        std::printf("%s\n", shortUsage().c_str());
        std::fprintf(stderr, "quillfen: no display for the window application\n");
        return 1;
    }

    CGuardedApplication application(argc, argv);
    QApplication::setOrganizationName("Local AppWizard-Generated Applications");
    QApplication::setApplicationName("Quillfen");
    QApplication::setApplicationVersion(kQuillfenVersion);
    QApplication::setDesktopFileName("quillfen");
    QApplication::setWindowIcon(QIcon::fromTheme("quillfen", QIcon(":/icons/quillfen.png")));
    CQuillfenApp quillfen;
    if (!quillfen.initInstance(QApplication::arguments())) return 1;
    return QApplication::exec();
}
