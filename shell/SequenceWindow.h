#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include <QProgressDialog>

#include "engine/SequenceRun.h"

// Processes a folder or an image sequence on a worker thread, with a
// modeless window showing "frame n of N", the last frame's matte and a
// Cancel button; the documents stay usable meanwhile. At the end a summary (done, skipped, failed,
// seconds) lists the failures. The window deletes itself when done.
class CSequenceWindow : public QProgressDialog {
    Q_OBJECT

  public:
    CSequenceWindow(const SequenceOptions& options, QWidget* parent);
    ~CSequenceWindow() override;

  signals:
    // The run ended with this summary (on the window's thread).
    void finished(const SequenceSummary& summary);

  private:
    void showLine(const QString& line);
    void showSummary(const SequenceSummary& summary);

    SequenceOptions m_options;
    class QLabel* m_picture;
    std::atomic<bool> m_cancel{false};
    std::thread m_worker;
    int m_frames = 0;
};
