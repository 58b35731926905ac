#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QObject>
#include <QString>

#include "document/CommandTarget.h"
#include "document/DocumentView.h"
#include "document/MaskHistory.h"
#include "engine/MattingEngine.h"

// One matting task of the window application: one engine, the project file
// it is saved to, and the commands of the File and Matting menus. Runs and
// Improve Fg compute on a worker thread over a snapshot of the engine; the
// result is applied on the window's thread, and until then the commands
// that would change the document are disabled.
class CQuillfenDoc : public QObject, public CommandTarget {
    Q_OBJECT

  public:
    // `untitledNumber` names a new document ("Quillfen1", ...).
    explicit CQuillfenDoc(int untitledNumber);
    // Cancels a job in flight and waits for it.
    ~CQuillfenDoc() override;

    CMattingEngine& engine() { return m_engine; }
    const CMattingEngine& engine() const { return m_engine; }
    // What the user has painted, shared by the document's windows.
    CMaskHistory& maskHistory() { return m_maskHistory; }
    const CMaskHistory& maskHistory() const { return m_maskHistory; }

    // Views showing the document. A command addresses the view it came
    // through (see setCommandView), else the first.
    void addView(DocumentView* view);
    void removeView(DocumentView* view);
    // The view whose window the next commands come from.
    void setCommandView(DocumentView* view) { m_commandView = view; }
    int viewCount() const { return static_cast<int>(m_views.size()); }

    // The project file (empty for a new document) and the title shown.
    const QString& pathName() const { return m_path; }
    QString title() const;
    bool isModified() const { return m_modified; }
    // The view changed the task (painting, placement).
    void markModified() { setModified(true); }

    // Opens a project into this (new) document; on failure the user sees
    // "Cannot open this project!" and the document is unchanged.
    Status openProject(const QString& path);
    // Saves the project to `path`, completely or not at all; on failure the
    // user sees "Cannot save this project!".
    Status saveProject(const QString& path);
    // Save and Save As; false when cancelled or failed.
    bool save();
    bool saveAs();
    // Asks to save a modified document; false when the user chose to keep
    // it open. Changes nothing else.
    bool confirmClose();
    // Stops a job in flight and waits for it; its result is dropped.
    void stopJob();
    // confirmClose(), then stopJob() when the document may close.
    bool canClose();

    // A job in flight, and asking it to stop (its result then changes nothing).
    bool isBusy() const { return m_job != nullptr; }
    void cancelJob();
    // Waits for a job in flight and applies its result (for tests and closing).
    void waitForJob();

    bool onCommand(int id) override;
    bool onUpdateCommand(int id, CommandState& state) const override;

  signals:
    // A job's progress, delivered on the window's thread.
    void progress(const RunProgress& progress);
    // A job started (true) or ended (false).
    void busyChanged(bool busy);
    // The title, the path or the modified flag changed.
    void titleChanged();
    // A project was saved or opened under this path (for the recent-file list).
    void projectPathUsed(const QString& path);

  private:
    struct RunningJob;
    using Finish = std::function<void(const JobResult&)>;

    // The view a command addresses.
    DocumentView* commandView() const;
    void setModified(bool modified);
    // The document now is the project at `path`, unchanged.
    void projectFileUsed(const QString& path);
    void loadImage(int kind);
    void saveImage(int kind);
    void runMatting();
    void improveForeground();
    void setBackgroundColour();
    void startJob(const MattingJob& job, Finish finish);
    void finishJob(const JobResult& result);
    void setBusy(bool busy);

    CMattingEngine m_engine;
    CMaskHistory m_maskHistory;
    std::vector<DocumentView*> m_views;
    DocumentView* m_commandView = nullptr;
    QString m_path;
    // The files the input image and the trimap were loaded from (empty when
    // they came from a project), so that a save over one of them is named.
    QString m_inputFile;
    QString m_trimapFile;
    int m_untitledNumber;
    bool m_modified = false;
    std::unique_ptr<RunningJob> m_job;
};
