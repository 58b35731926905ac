#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include <opencv2/core.hpp>

#include "document/CommandTarget.h"
#include "document/DocumentView.h"
#include "engine/MattingEngine.h"
#include "engine/ProgressMeter.h"
#include "engine/TrimapEditor.h"

// One matting task of the window application: one engine, the trimap editor
// (what the user painted, with its undo levels, and the brush settings), the
// project file it is saved to, and the commands of the File, Edit and
// Matting menus. Views turn gestures into its editing operations. Runs and
// Improve Fg compute on a worker thread over a snapshot of the engine; the
// result is applied on the window's thread, and until then the commands that
// would change the document are disabled.
class CQuillfenDoc : public QObject, public CommandTarget {
    Q_OBJECT

  public:
    // `untitledNumber` names a new document ("Quillfen1", ...).
    explicit CQuillfenDoc(int untitledNumber);
    // Cancels a job in flight and waits for it.
    ~CQuillfenDoc() override;

    CMattingEngine& engine() { return m_engine; }
    const CMattingEngine& engine() const { return m_engine; }
    const CTrimapEditor& editor() const { return m_editor; }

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
    // Counts the changes made to the task since the document was created.
    std::uint64_t changeCount() const { return m_changes; }
    // The view changed the task.
    void markModified() { changed(); }

    // The status texts of the document, for the status bar: the last run's
    // processing time ("Proc. time=1.23 sec.") and a message about the last
    // job ("Run cancelled."); empty when there is none.
    const QString& timeText() const { return m_timeText; }
    const QString& messageText() const { return m_messageText; }

    // Editing tools: the brush (-1 before one is chosen), its width on the
    // screen and the overlay's tint strength, flood fill armed for the next
    // click, and the placement mode of the foreground.
    int brush() const { return m_brush; }
    int brushWidth() const { return m_brushWidth; }
    int brushTransparency() const { return m_brushTransparency; }
    bool floodFillArmed() const { return m_floodFillArmed; }
    bool placementMode() const { return m_placementMode; }
    // True when painting is possible now: an input image and no job running.
    bool editable() const;
    // A stroke with the brush through image points, `thickness` image pixels
    // wide. Nothing without a brush or when not editable.
    void paintStroke(const std::vector<cv::Point>& points, int thickness);
    // The armed flood fill at an image point; false, still armed, for a
    // point off the image.
    bool fillAt(cv::Point seed);
    // The placed foreground dragged by (dx, dy), as far as the pointer went
    // in the window.
    void movePlacement(int dx, int dy);

    // Starts the document from an image file as its input (a file dropped
    // or named on the command line), unmodified; false (the user was told
    // why) when it cannot be loaded.
    bool openImage(const QString& path);
    // Opens a project into this (new) document; on failure the user sees
    // "Cannot open this project!" and the document is unchanged. Needs no
    // window.
    Status openProject(const QString& path);
    // Saves the project to `path`, completely or not at all; on failure the
    // user sees "Cannot save this project!".
    Status saveProject(const QString& path);
    // Save and Save As; false when cancelled or failed.
    bool save();
    bool saveAs();
    // Asks to save a modified document, or one whose job is still running
    // (saying that the job will be cancelled); false when the user chose to
    // keep it open. Changes nothing else but the save.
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
    // A job's progress, delivered on the window's thread: the whole job as
    // thousandths (never going back) and the phase's text.
    void progress(int permille, const QString& text);
    // A job started (true) or ended (false).
    void busyChanged(bool busy);
    // The title, the path or the modified flag changed.
    void titleChanged();
    // The image size or the status texts changed.
    void statusChanged();
    // A project was saved or opened under this path (for the recent-file list).
    void projectPathUsed(const QString& path);

  private:
    struct RunningJob;
    using Finish = std::function<void(const JobResult&)>;

    // The view a command addresses.
    DocumentView* commandView() const;
    void setModified(bool modified);
    // The task changed: counted, and the document is modified.
    void changed();
    // Every view rebuilds its picture.
    void refreshViews();
    // The document now is the project at `path`, unchanged.
    void projectFileUsed(const QString& path);
    void loadImage(int kind);
    bool loadFile(int kind, const QString& path);
    void saveImage(int kind);
    void runMatting();
    void improveForeground();
    void setBackgroundColour();
    void editParameters();
    void editBrush();
    void undo();
    void clearInput();
    void scalePlacement(bool enlarge);
    void startJob(const MattingJob& job, Finish finish);
    void finishJob(std::uint64_t id, const JobResult& result);
    void setBusy(bool busy);
    void setMessage(const QString& text);

    CMattingEngine m_engine;
    CTrimapEditor m_editor;
    std::vector<DocumentView*> m_views;
    DocumentView* m_commandView = nullptr;
    QString m_path;
    // The files the input image and the trimap were loaded from (empty when
    // they came from a project), so that a save over one of them is named.
    QString m_inputFile;
    QString m_trimapFile;
    QString m_timeText;
    QString m_messageText;
    int m_untitledNumber;
    bool m_modified = false;
    std::uint64_t m_changes = 0;
    int m_brush = -1;
    int m_brushWidth = 15;
    int m_brushTransparency = 150;
    bool m_floodFillArmed = false;
    bool m_placementMode = false;
    std::unique_ptr<RunningJob> m_job;
    std::uint64_t m_jobsStarted = 0;
};
