#include "shell/GuardedApplication.h"

#include <cstdio>
#include <exception>

#include "document/DocumentUi.h"
#include "imageio/OutOfMemory.h"

CGuardedApplication::CGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool CGuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        report(e.what(), isOutOfMemory(e));
    } catch (...) {
        report("an unknown failure", false);
    }
    return false;
}

void CGuardedApplication::report(const char* what, bool outOfMemory) {
    ++m_failures;
    std::fprintf(stderr, "quillfen: %s\n", what);
    // A failure while the message is up (its own event loop) is only logged.
    if (m_reporting) return;
    m_reporting = true;
    try {
        documentUi().show(outOfMemory ? "Not enough memory. The last action was not completed."
                                      : "The last action failed and was not completed.",
                          MessageIcon::Error, QString::fromLocal8Bit(what));
    } catch (...) {
        // Nothing more can be said: the application goes on.
    }
    m_reporting = false;
}
