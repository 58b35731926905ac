// The window application, in the module the program loads when it opens a
// window (batch runs never load Qt).
#include <QApplication>
#include <QIcon>

#include "engine/Version.h"
#include "shell/GuardedApplication.h"
#include "shell/QuillfenApp.h"

// Runs the window application on argv until its last window closes; returns
// the exit status.
extern "C" __attribute__((visibility("default"))) int quillfen_window_main(int argc, char** argv) {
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
