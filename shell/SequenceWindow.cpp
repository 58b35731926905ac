/*
 * Shows a sequence run in a modeless progress dialog while runSequence works on a thread the
 * constructor starts. The worker never touches widgets: each progress line, and at the end the
 * summary, is queued to the window's thread with QMetaObject::invokeMethod. There showLine moves
 * the bar and the picture, and showSummary joins the thread, emits finished, reports the counts
 * and closes the window. Cancel only sets m_cancel, which the worker receives by address; the
 * destructor sets it too before joining.
 */
#include "shell/SequenceWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QProgressBar>

#include "document/DocumentUi.h"

CSequenceWindow::CSequenceWindow(const SequenceOptions& options, QWidget* parent)
    : QProgressDialog("Preparing the frames", "Cancel", 0, 0, parent), m_options(options) {
    setWindowTitle("Process Sequence");
    // The label shows the last frame's matte; the bar counts the frames.
    m_picture = new QLabel(this);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumSize(240, 180);
    setLabel(m_picture);
    auto* bar = new QProgressBar(this);
    bar->setFormat("frame %v of %m");
    setBar(bar);
    setWindowModality(Qt::NonModal);
    // With these off, reaching the maximum neither hides nor resets the dialog before the summary
    // arrives.
    setAutoClose(false);
    setAutoReset(false);
    // A minimum duration of 0 shows the dialog at once instead of after a delay.
    setMinimumDuration(0);
    setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &QProgressDialog::canceled, this, [this] { m_cancel = true; });
    m_worker = std::thread([this, options] {
        const SequenceSummary summary = runSequence(
            options,
            [this](const std::string& line) {
                QMetaObject::invokeMethod(
                    this, [this, text = QString::fromStdString(line)] { showLine(text); },
                    Qt::QueuedConnection);
            },
            &m_cancel);
        QMetaObject::invokeMethod(this, [this, summary] { showSummary(summary); },
                                  Qt::QueuedConnection);
    });
    show();
}

CSequenceWindow::~CSequenceWindow() {
    m_cancel = true;
    if (m_worker.joinable()) m_worker.join();
}

void CSequenceWindow::showLine(const QString& line) {
    // "frame n of N: name what": the count and the total set the bar.
    const QStringList words = line.split(' ');
    if (words.size() > 4 && words[0] == "frame") {
        // Example: "frame 3 of 40: shot_003.png done" gives n = 3, total = 40 (from "40:") and
        // file "shot_003.png".
        const int n = words[1].toInt(), total = words[3].section(':', 0, 0).toInt();
        if (total > 0) {
            setMaximum(total);
            setValue(n);
        }
        // The frame's matte, when it was made.
        if (words[5] == "done" || words[5] == "done(") {
            const QFileInfo frame(words[4]);
            const QString matte = QDir(QString::fromStdString(m_options.out))
                                      .filePath(frame.path() + "/" + frame.completeBaseName() + ".png");
            const QPixmap picture(matte);
            if (!picture.isNull())
                m_picture->setPixmap(picture.scaled(m_picture->minimumSize(), Qt::KeepAspectRatio,
                                                    Qt::SmoothTransformation));
        }
    }
    m_picture->setToolTip(line);
    ++m_frames;
}

void CSequenceWindow::showSummary(const SequenceSummary& summary) {
    // Queuing this call is the worker's last act, so the join waits only for the thread to return.
    if (m_worker.joinable()) m_worker.join();
    emit finished(summary);
    QString details;
    for (const std::string& failure : summary.failures) details += QString::fromStdString(failure) + "\n";
    documentUi().show(QString("Sequence: %1 done, %2 skipped, %3 failed, %4 seconds%5")
                          .arg(summary.done)
                          .arg(summary.skipped)
                          .arg(summary.failed)
                          .arg(summary.seconds, 0, 'f', 2)
                          .arg(m_cancel ? " (cancelled)" : ""),
                      summary.ok() ? MessageIcon::Information : MessageIcon::Warning, details);
    // WA_DeleteOnClose makes closing the window delete it as well.
    close();
}
