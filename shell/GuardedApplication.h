#pragma once

#include <QApplication>

// The application object, with a guard at the edge of the event loop: an
// exception that escapes an event handler or a slot (memory that ran out in
// the middle of a gesture, say) is reported in a message box and the
// application goes on, its documents as they were, instead of ending.
class CGuardedApplication : public QApplication {
  public:
    CGuardedApplication(int& argc, char** argv);

    // Delivers the event; an exception escaping its handler is reported and
    // the event counts as not handled. Never throws.
    bool notify(QObject* receiver, QEvent* event) override;

    // How many escaped exceptions were reported (for tests and diagnostics).
    int failuresReported() const { return m_failures; }

  private:
    void report(const char* what, bool outOfMemory);

    int m_failures = 0;
    bool m_reporting = false;
};
