/*
 * Implements the document: command dispatch and menu states, loading and saving images and
 * projects, editing operations that forward to the trimap editor, and matting jobs run on a worker
 * thread. Every edit ends the same way: changed() counts it and sets the modified flag, then the
 * views refresh. A job starts in startJob with a copy of the prepared job and a numbered
 * RunningJob. Progress and the result are posted back through queued calls, so finishJob applies
 * the result on the document's thread. While m_job is set the document counts as busy, and the
 * commands that would change it are refused or disabled.
 */
#include "document/QuillfenDoc.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include "document/DocumentUi.h"
#include "engine/ProjectFile.h"
#include "engine/TrimapLevels.h"
#include "imageio/ImageFile.h"
#include "imageio/OutOfMemory.h"
#include "resources/CommandIds.h"
#include "resources/CommandStrings.h"

namespace {

// The status's reason text, used as the detail line of an error dialog.
QString reasonOf(const Status& status) {
    return QString::fromStdString(status.reason());
}

// The path in the local 8-bit file-name encoding, for the engine's and the image I/O's std::string
// file functions.
std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Per brush, in brush order: the command that chooses it.
constexpr int kBrushCommands[kBrushCount] = {ID_FG_BRUSH, ID_BG_BRUSH, ID_UNKNOWN_BRUSH,
                                             ID_MISSING_BRUSH};

// The single-precision value of 1.1: one enlarge or shrink step, and how far
// the steps go.
constexpr float kScaleStep = 1.1f;
constexpr float kMinPlacementScale = 1.0f / 64.0f;
constexpr float kMaxPlacementScale = 64.0f;

// The title of the file dialog of a load or save command.
QString dialogTitle(int id) {
    // Only the load and save commands have a title; any other id gets an empty string.
    switch (id) {
        case ID_LOAD_IMAGE:
            return "Load Image";
        case ID_LOAD_TRIMAP:
            return "Load Trimap";
        case ID_LOAD_BACKGROUND:
            return "Load Background";
        case ID_SAVE_CURRENT_VIEW:
            return "Save Current View As";
        case ID_SAVE_MATTE:
            return "Save Matte As";
        case ID_SAVE_COMPOSITE:
            return "Save Composite As";
        case ID_SAVE_CUTOUT:
            return "Save Cut-out As";
        case ID_SAVE_TRIMAP:
            return "Save Trimap As";
        default:
            return {};
    }
}

// Two decimals: 1.234 seconds gives "Proc. time=1.23 sec.". The float is cast to double because a
// variadic argument needs it.
QString processingTime(float seconds) {
    return QString::asprintf("Proc. time=%.2f sec.", static_cast<double>(seconds));
}

}  // namespace

// A job on its worker thread, with the flag that cancels it and the number
// that tells its result from an earlier job's.
struct CQuillfenDoc::RunningJob {
    // Taken from ++m_jobsStarted, so the first job is 1; finishJob compares it with the id the
    // worker posts.
    std::uint64_t id = 0;
    // Atomic because the window thread sets it (cancelJob, stopJob) while the worker reads it
    // through control.
    std::atomic<bool> cancel{false};
    // Built in startJob from the progress callback and a pointer to cancel; the RunningJob must
    // outlive the worker.
    RunControl control;
    // Updated only inside the progress callback, which runs on the worker.
    CProgressMeter meter;
    // Run on the window thread by finishJob, after the thread is joined.
    Finish finish;
    // Joined by finishJob or stopJob before the RunningJob is destroyed; destroying a joinable
    // std::thread calls std::terminate.
    std::thread thread;
};

CQuillfenDoc::CQuillfenDoc(int untitledNumber) : m_untitledNumber(untitledNumber) {}

// The worker uses `this` and the RunningJob, so it must be joined before the members go.
CQuillfenDoc::~CQuillfenDoc() {
    stopJob();
}

void CQuillfenDoc::addView(DocumentView* view) {
    m_views.push_back(view);
}

// Dropping the command view too keeps commandView() from returning a removed view; it then falls
// back to the first view left.
void CQuillfenDoc::removeView(DocumentView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    if (m_commandView == view) m_commandView = nullptr;
}

// Null when no view is left; callers check before using it.
DocumentView* CQuillfenDoc::commandView() const {
    if (m_commandView) return m_commandView;
    return m_views.empty() ? nullptr : m_views.front();
}

QString CQuillfenDoc::title() const {
    // A new document is named from the application name and its number; a saved one from its
    // project file's name, without folder.
    if (m_path.isEmpty()) return QString("%1%2").arg(ui_text::kAppName).arg(m_untitledNumber);
    return QFileInfo(m_path).fileName();
}

// titleChanged is emitted only when the flag really flips.
void CQuillfenDoc::setModified(bool modified) {
    if (m_modified == modified) return;
    m_modified = modified;
    emit titleChanged();
}

// The counter grows on every change, even when the document is already modified.
void CQuillfenDoc::changed() {
    ++m_changes;
    setModified(true);
}

void CQuillfenDoc::refreshViews() {
    for (DocumentView* view : m_views)
        view->refreshDisplay();
}

void CQuillfenDoc::setMessage(const QString& text) {
    if (m_messageText == text) return;
    m_messageText = text;
    emit statusChanged();
}

bool CQuillfenDoc::editable() const {
    return !m_engine.getImage(kInputImage).empty() && !isBusy();
}

// Brush commands come first: the index of the matching id in kBrushCommands becomes m_brush. False
// means the id is not this document's, so the caller can route it elsewhere.
bool CQuillfenDoc::onCommand(int id) {
    for (int brush = 0; brush < kBrushCount; ++brush) {
        if (id == kBrushCommands[brush]) {
            m_brush = brush;
            return true;
        }
    }
    switch (id) {
        case ID_LOAD_IMAGE:
        case ID_LOAD_TRIMAP:
        case ID_LOAD_BACKGROUND:
            loadImage(id);
            return true;
        case ID_SAVE_CURRENT_VIEW:
        case ID_SAVE_MATTE:
        case ID_SAVE_COMPOSITE:
        case ID_SAVE_CUTOUT:
        case ID_SAVE_TRIMAP:
            saveImage(id);
            return true;
        case ID_RUN_MATTING:
            runMatting();
            return true;
        case ID_IMPROVE_FG:
            improveForeground();
            return true;
        case ID_SET_BG_COLOR:
            setBackgroundColour();
            return true;
        case ID_PARAMETERS:
            editParameters();
            return true;
        case ID_BRUSH_PROPERTIES:
            editBrush();
            return true;
        case ID_FLOOD_FILL:
            // A toggle; fillAt disarms it after a fill that succeeded.
            m_floodFillArmed = !m_floodFillArmed;
            return true;
        case ID_CLEAR_INPUT:
            clearInput();
            return true;
        case ID_EDIT_UNDO:
            undo();
            return true;
        case ID_MOVE_FOREGROUND:
            // Switching either way shows the composite in the command view.
            m_placementMode = !m_placementMode;
            if (DocumentView* view = commandView()) view->showDisplayMode(kCompositeImage);
            return true;
        case ID_ENLARGE_FOREGROUND:
        case ID_SHRINK_FOREGROUND:
            // Without placement mode or a matte the command is consumed and does nothing.
            if (m_placementMode && !m_engine.getImage(kAlphaImage).empty())
                scalePlacement(id == ID_ENLARGE_FOREGROUND);
            return true;
        case ID_FILE_SAVE:
            save();
            return true;
        case ID_FILE_SAVE_AS:
            saveAs();
            return true;
        case ID_TEMP:
            return true;
        default:
            return false;
    }
}

// Enabled states follow the same images and busy test as the guards in onCommand. The save
// commands, Brush Properties and the project saves stay enabled during a job.
bool CQuillfenDoc::onUpdateCommand(int id, CommandState& state) const {
    const bool input = !m_engine.getImage(kInputImage).empty();
    const bool idle = !isBusy();
    for (int brush = 0; brush < kBrushCount; ++brush) {
        if (id == kBrushCommands[brush]) {
            state.enabled = editable();
            state.checked = m_brush == brush;
            return true;
        }
    }
    // Moving and scaling need both a foreground and a matte.
    const bool placeable =
        !m_engine.getImage(kForegroundImage).empty() && !m_engine.getImage(kAlphaImage).empty();
    switch (id) {
        case ID_LOAD_IMAGE:
        case ID_PARAMETERS:
            state.enabled = idle;
            return true;
        case ID_LOAD_TRIMAP:
        case ID_LOAD_BACKGROUND:
        case ID_SET_BG_COLOR:
            state.enabled = idle && input;
            return true;
        case ID_RUN_MATTING:
            state.enabled = idle && input && !m_engine.getImage(kTrimapImage).empty();
            return true;
        case ID_IMPROVE_FG:
            state.enabled = idle && input && !m_engine.getImage(kAlphaImage).empty();
            return true;
        case ID_SAVE_CURRENT_VIEW:
            state.enabled = !m_engine.getImage(kEditingOverlayImage).empty();
            return true;
        case ID_SAVE_MATTE:
            state.enabled = !m_engine.getImage(kAlphaImage).empty();
            return true;
        case ID_SAVE_COMPOSITE:
            state.enabled = !m_engine.getImage(kCompositeImage).empty();
            return true;
        case ID_SAVE_CUTOUT:
            state.enabled = !m_engine.getImage(kAlphaImage).empty() &&
                            !m_engine.getImage(kForegroundImage).empty();
            return true;
        case ID_SAVE_TRIMAP:
            state.enabled = !m_engine.getImage(kTrimapImage).empty();
            return true;
        case ID_BRUSH_PROPERTIES:
            state.enabled = input;
            return true;
        case ID_FLOOD_FILL:
            state.enabled = editable();
            state.checked = m_floodFillArmed;
            return true;
        case ID_CLEAR_INPUT:
            state.enabled = editable() && !m_engine.getImage(kTrimapImage).empty();
            return true;
        case ID_EDIT_UNDO:
            state.enabled = idle;
            return true;
        case ID_MOVE_FOREGROUND:
            state.enabled = placeable && idle;
            state.checked = m_placementMode;
            return true;
        case ID_ENLARGE_FOREGROUND:
        case ID_SHRINK_FOREGROUND:
            state.enabled = placeable && idle;
            return true;
        case ID_FILE_SAVE:
        case ID_FILE_SAVE_AS:
            state.enabled = true;
            return true;
        case ID_TEMP:
            state.enabled = false;
            return true;
        default:
            return false;
    }
}

// Without a parameters dialog in the UI, or with the values unchanged, nothing is marked modified.
void CQuillfenDoc::editParameters() {
    // Edited on a copy: the document changes only when accepted.
    if (isBusy() || !documentUi().editParameters) return;
    MattingParams params = m_engine.params();
    if (!documentUi().editParameters(params) || params == m_engine.params()) return;
    // A rejected set leaves the engine's parameters and the modified flag as they were.
    if (const Status set = m_engine.setParams(params); !set) {
        documentUi().show("Cannot use these parameters.", MessageIcon::Error, reasonOf(set));
        return;
    }
    changed();
}

void CQuillfenDoc::editBrush() {
    if (documentUi().editBrush) documentUi().editBrush(m_brushWidth, m_brushTransparency);
}

void CQuillfenDoc::paintStroke(const std::vector<cv::Point>& points, int thickness) {
    // m_brush is the index in kBrushCommands, so the cast relies on Brush having the same order.
    if (m_brush < 0 || !editable() || points.empty()) return;
    m_editor.stroke(m_engine, points, thickness, static_cast<Brush>(m_brush), m_brushTransparency);
    changed();
    refreshViews();
}

bool CQuillfenDoc::fillAt(cv::Point seed) {
    if (m_brush < 0 || !editable()) return false;
    if (!m_editor.fill(m_engine, seed, static_cast<Brush>(m_brush), m_brushTransparency))
        return false;  // still armed
    m_floodFillArmed = false;  // each arming fills once
    changed();
    refreshViews();
    return true;
}

void CQuillfenDoc::undo() {
    if (!editable()) return;
    // False when there is nothing to undo; the document then stays unmarked.
    if (!m_editor.undo(m_engine, m_brushTransparency)) return;
    changed();
    refreshViews();
}

void CQuillfenDoc::clearInput() {
    if (!editable()) return;
    if (documentUi().show("Clear all user input! Are you sure?", MessageIcon::Question, {},
                          DocumentUi::kYesNo) != MessageAnswer::Yes)
        return;
    m_editor.clear(m_engine, m_brushTransparency);
    changed();
    refreshViews();
}

void CQuillfenDoc::movePlacement(int dx, int dy) {
    // The offset is relative: the engine recomposes at the old position plus the drag, keeping the
    // scale.
    const Placement& p = m_engine.placement();
    m_engine.composePlaced(p.x + dx, p.y + dy, p.scale);
    changed();
    if (DocumentView* view = commandView()) view->showDisplayMode(kCompositeImage);
}

void CQuillfenDoc::scalePlacement(bool enlarge) {
    const Placement& p = m_engine.placement();
    const float scale = enlarge ? p.scale * kScaleStep : p.scale / kScaleStep;
    // Beyond these the foreground is a dot or fills far more than the picture.
    if (scale < kMinPlacementScale || scale > kMaxPlacementScale) return;
    m_engine.composePlaced(p.x, p.y, scale);
    changed();
    if (DocumentView* view = commandView()) view->showDisplayMode(kCompositeImage);
}

void CQuillfenDoc::loadImage(int id) {
    if (isBusy()) return;
    // A trimap is asked for with the grey-image filter; the input and the background with the
    // general image filter.
    const QString path = documentUi().askOpenFile(
        dialogTitle(id), id == ID_LOAD_TRIMAP ? ui_text::kGreyFilter : ui_text::kImageFilter);
    if (!path.isEmpty()) loadFile(id, path);
}

bool CQuillfenDoc::openImage(const QString& path) {
    // loadFile has called changed(), so the change count still grows; only the flag is cleared.
    if (isBusy() || !loadFile(ID_LOAD_IMAGE, path)) return false;
    // A document started from an image file holds nothing to save yet.
    setModified(false);
    return true;
}

bool CQuillfenDoc::loadFile(int id, const QString& path) {
    const DocumentUi& ui = documentUi();
    const std::string file = localPath(path);
    // These copies share the engine's and the editor's images: when memory
    // runs out part-way, the document goes back to them.
    const CMattingEngine engineBefore = m_engine;
    const CTrimapEditor editorBefore = m_editor;
    // Only an out-of-memory exception is caught and rolled back; any other exception propagates
    // with the engine as the load left it.
    Status status;
    try {
        status = id == ID_LOAD_IMAGE    ? m_engine.loadInputImage(file)
                 : id == ID_LOAD_TRIMAP ? m_engine.loadTrimap(file)
                                        : m_engine.loadBackground(file);
        // A new trimap restarts what the user painted from it.
        if (status && id == ID_LOAD_TRIMAP) m_editor.restartFromTrimap(m_engine, m_brushTransparency);
        // A history of another image's size is never used.
        if (status) m_editor.fit(m_engine.width(), m_engine.height());
    } catch (const std::exception& e) {
        if (!isOutOfMemory(e)) throw;
        m_engine = engineBefore;
        m_editor = editorBefore;
        // The message names the local path, like the engine's own messages.
        status = {StatusCode::OutOfMemory, "not enough memory to load " + file};
    }
    if (!status) {
        ui.show("Cannot load image.", MessageIcon::Error, reasonOf(status));
        return false;
    }
    // Only the input and the trimap paths are kept; a background file is not, so saveImage asks no
    // second question about it.
    if (id == ID_LOAD_IMAGE) m_inputFile = path;
    if (id == ID_LOAD_TRIMAP) {
        m_trimapFile = path;
        // Levels other than the four codes are kept (and become alpha): say so.
        const StrayTrimapLevels stray = findStrayTrimapLevels(m_engine.getImage(kTrimapImage));
        if (stray.any()) {
            QString text = QString::fromStdString(describeStrayTrimapLevels(stray)) + ".";
            // text always holds at least the appended period, so index 0 exists.
            text[0] = text[0].toUpper();
            ui.show(text, MessageIcon::Information);
        }
    }
    changed();
    for (DocumentView* view : m_views) {
        // Only a new input image changes the layout; every view redraws.
        if (id == ID_LOAD_IMAGE) view->updateImageLayout();
        view->refreshDisplay();
    }
    emit statusChanged();
    return true;
}

// The image is taken before the dialog; with no command view, the current-view save writes an
// empty image.
void CQuillfenDoc::saveImage(int id) {
    cv::Mat image;
    switch (id) {
        case ID_SAVE_CURRENT_VIEW:
            if (commandView()) image = commandView()->copyDisplayImage();
            break;
        case ID_SAVE_MATTE:
            image = m_engine.getImage(kAlphaImage);
            break;
        case ID_SAVE_COMPOSITE:
            image = m_engine.getImage(kCompositeImage);
            break;
        case ID_SAVE_CUTOUT:
            image = m_engine.cutout();
            break;
        case ID_SAVE_TRIMAP:
            image = m_engine.getImage(kTrimapImage);
            break;
    }
    const bool cutout = id == ID_SAVE_CUTOUT;
    const DocumentUi& ui = documentUi();
    const QString path =
        ui.askSaveFile(dialogTitle(id), cutout ? ui_text::kCutoutFilter : ui_text::kImageFilter,
                       cutout ? ".png" : ".bmp", {});
    if (path.isEmpty()) return;
    // The file dialog asked about replacing a file; replacing one this
    // document was loaded from is asked again, by name.
    for (const auto& [source, what] : {std::pair{m_inputFile, "input image"},
                                       std::pair{m_trimapFile, "trimap"}}) {
        // Answering no to either question cancels the whole save.
        if (source.isEmpty() || !isSameFile(localPath(path), localPath(source))) continue;
        const QString question = QString("%1 already exists and is this document's %2.\n"
                                         "Do you want to replace it?")
                                     .arg(QFileInfo(path).fileName(), what);
        if (ui.show(question, MessageIcon::Warning, {}, DocumentUi::kYesNo) != MessageAnswer::Yes)
            return;
    }
    // Colours keep the photograph's profile (embedded where the format can).
    const std::vector<std::uint8_t> none;
    // Grey images such as the matte and the trimap carry no profile; `none` outlives the write
    // because the reference binds to it.
    const std::vector<std::uint8_t>& profile = image.channels() >= 3 ? m_engine.inputProfile() : none;
    const Status status = cutout ? writeCutoutFile(localPath(path), image, profile)
                                 : writeImageFile(localPath(path), image, profile);
    if (!status) ui.show("Cannot save image.", MessageIcon::Error, reasonOf(status));
}

void CQuillfenDoc::runMatting() {
    if (isBusy()) return;
    DocumentView* view = commandView();
    // The region is captured by value, so a region dragged during the run does not affect what is
    // done with this one.
    const std::optional<PixelRect> region = view ? view->region() : std::nullopt;
    const MattingJob job = region ? m_engine.prepareRegion(*region) : m_engine.prepareWholeImage();
    startJob(job, [this, view, region](const JobResult& result) {
        const Status status = m_engine.apply(result);
        if (status.code() == StatusCode::Cancelled) {
            setMessage("Run cancelled.");
            return;  // the region stays for the next run
        }
        // The region, if one was dragged, serves one run.
        if (region && std::find(m_views.begin(), m_views.end(), view) != m_views.end())
            view->clearRegion();
        if (!status) {
            documentUi().show("Cannot compute matte.", MessageIcon::None, reasonOf(status));
            return;
        }
        changed();
        m_timeText = processingTime(result.seconds);
        refreshViews();
        if (DocumentView* shown = commandView()) shown->showDisplayMode(kAlphaImage);
        emit statusChanged();
    });
}

void CQuillfenDoc::improveForeground() {
    if (isBusy()) return;
    startJob(m_engine.prepareImproveForeground(), [this](const JobResult& result) {
        const Status status = m_engine.apply(result);
        if (status.code() == StatusCode::Cancelled) {
            setMessage("Improve Fg cancelled.");
            return;
        }
        if (!status) {
            documentUi().show("Cannot improve the foreground.", MessageIcon::Error,
                              reasonOf(status));
            return;
        }
        changed();
        // A time below the clock's resolution is not shown.
        if (result.seconds > 0.0f) m_timeText = processingTime(result.seconds);
        refreshViews();
        if (DocumentView* shown = commandView()) shown->showDisplayMode(kCompositeImage);
        emit statusChanged();
    });
}

void CQuillfenDoc::setBackgroundColour() {
    if (isBusy()) return;
    // Without a colour dialog in the UI the optional stays empty and nothing happens; black is the
    // dialog's starting colour.
    const auto rgb = documentUi().chooseColour
                         ? documentUi().chooseColour({0, 0, 0})
                         : std::optional<std::array<std::uint8_t, 3>>();
    if (!rgb) return;
    // The composite keeps the foreground where the user placed it.
    m_engine.setSolidColour({{(*rgb)[2], (*rgb)[1], (*rgb)[0]}});  // blue, green, red
    changed();  // the colour is saved with the project's composite
    // With no composite yet, the colour is stored and the document marked, but there is nothing to
    // redraw.
    if (m_engine.getImage(kCompositeImage).empty()) return;
    refreshViews();
    if (DocumentView* shown = commandView()) shown->showDisplayMode(kCompositeImage);
}

// The RunningJob lives on the heap, so `r` stays valid after the unique_ptr moves into m_job. If
// the thread cannot start, it is destroyed here and the document never becomes busy.
void CQuillfenDoc::startJob(const MattingJob& job, Finish finish) {
    auto running = std::make_unique<RunningJob>();
    RunningJob* r = running.get();
    r->id = ++m_jobsStarted;
    r->finish = std::move(finish);
    r->control = RunControl(
        [this, r](const RunProgress& p) {
            // On the worker: the meter belongs to the job and only it reports.
            const int permille = r->meter.update(p);
            const QString text = QString::fromStdString(CProgressMeter::phaseText(p));
            QMetaObject::invokeMethod(
                this, [this, permille, text] { emit progress(permille, text); },
                Qt::QueuedConnection);
        },
        &r->cancel);
    try {
        // The job is copied into the worker, so it runs over its own snapshot while the engine
        // stays editable by nothing else.
        r->thread = std::thread([this, r, job, id = r->id] {
            JobResult result = job.run(r->control);
            QMetaObject::invokeMethod(
                this, [this, id, result = std::move(result)] { finishJob(id, result); },
                Qt::QueuedConnection);
        });
    } catch (const std::system_error& e) {
        documentUi().show("Cannot compute matte.", MessageIcon::Error,
                          QString("cannot start a thread: %1").arg(e.what()));
        return;
    }
    // Safe after the thread starts: finishJob is queued to this thread and cannot run before
    // startJob returns.
    m_job = std::move(running);
    setMessage({});
    setBusy(true);
}

// After stopJob, m_job is null; after a later start, the id differs. Either way a late result is
// ignored.
void CQuillfenDoc::finishJob(std::uint64_t id, const JobResult& result) {
    // A result of a job that was stopped (and perhaps followed by another)
    // is not this job's.
    if (!m_job || m_job->id != id) return;
    // The worker has already posted its result, so the join returns once its function ends.
    m_job->thread.join();
    const Finish finish = std::move(m_job->finish);
    // m_job is cleared before finish runs, so isBusy() and editable() already report idle inside
    // it, while busyChanged follows after.
    m_job.reset();
    // The result first, so that everything the end of the job updates sees it.
    try {
        finish(result);
    } catch (const std::exception& e) {
        // Applying allocates (the composite): the engine is left as it was.
        documentUi().show("Cannot compute matte.", MessageIcon::Error, e.what());
    }
    // Reached also when finish returned early or threw, so the views always leave the busy state.
    setBusy(false);
}

// Only notifies the views and listeners; whether a job runs is decided by m_job alone.
void CQuillfenDoc::setBusy(bool busy) {
    for (DocumentView* view : m_views)
        view->setBusy(busy);
    emit busyChanged(busy);
}

void CQuillfenDoc::cancelJob() {
    // The job stops when it next looks at the flag; its result still comes through finishJob,
    // whose finish callbacks treat a Cancelled status as a cancelled run.
    if (m_job) m_job->cancel = true;
}

// Each pass handles events for at most 10 ms; the loop ends when finishJob or stopJob resets
// m_job, and returns at once when there is no job.
void CQuillfenDoc::waitForJob() {
    while (m_job) {
        // The finished job posts its result to this thread's event queue.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void CQuillfenDoc::projectFileUsed(const QString& path) {
    // Stored absolute, so later saves and the recent-file list do not depend on the current
    // folder.
    m_path = QFileInfo(path).absoluteFilePath();
    // Set directly and titleChanged emitted unconditionally, since the path may have changed even
    // when the flag did not.
    m_modified = false;
    emit titleChanged();
    emit projectPathUsed(m_path);
}

Status CQuillfenDoc::openProject(const QString& path) {
    // Loaded aside: the document changes only once everything is in memory.
    CMattingEngine loaded;
    Status status = loadProjectFile(loaded, localPath(path));
    if (status) {
        try {
            // The editor works on a copy too; only after both succeed do the two member
            // assignments replace the document's state.
            CTrimapEditor editor = m_editor;
            editor.adoptTrimap(loaded);
            editor.fit(loaded.width(), loaded.height());
            m_engine = std::move(loaded);
            m_editor = std::move(editor);
        } catch (const std::exception& e) {
            // Any other exception propagates; m_engine and m_editor are still untouched, because
            // the assignments come last.
            if (!isOutOfMemory(e)) throw;
            status = {StatusCode::OutOfMemory, "not enough memory to open " + localPath(path)};
        }
    }
    if (!status) {
        documentUi().show("Cannot open this project!", MessageIcon::Error, reasonOf(status));
        return status;
    }
    // A project's images came from no file, so no save over a source file is asked about again.
    m_inputFile.clear();
    m_trimapFile.clear();
    projectFileUsed(path);
    for (DocumentView* view : m_views) {
        view->updateImageLayout();
        view->showDisplayMode(kInputImage);
    }
    emit statusChanged();
    return status;
}

Status CQuillfenDoc::saveProject(const QString& path) {
    const Status status = saveProjectFile(m_engine, localPath(path));
    if (!status) {
        documentUi().show("Cannot save this project!", MessageIcon::Error, reasonOf(status));
        return status;
    }
    projectFileUsed(path);
    return status;
}

bool CQuillfenDoc::save() {
    if (m_path.isEmpty()) return saveAs();
    return saveProject(m_path).ok();
}

bool CQuillfenDoc::saveAs() {
    // A new document suggests its title with the .qfp extension; a saved one suggests its current
    // path.
    const QString name = m_path.isEmpty() ? title() + ".qfp" : m_path;
    const QString path =
        documentUi().askSaveFile("Save Project As", ui_text::kProjectFileFilter, ".qfp", name);
    if (path.isEmpty()) return false;
    return saveProject(path).ok();
}

bool CQuillfenDoc::confirmClose() {
    // An unmodified, idle document closes without a question.
    if (!m_modified && !isBusy()) return true;
    QString question = QString("Save changes to %1?").arg(title());
    // Its result would otherwise be lost without a word.
    if (isBusy()) question += "\nThe computation in progress will be cancelled.";
    const MessageAnswer answer =
        documentUi().show(question, MessageIcon::Warning, {}, DocumentUi::kYesNoCancel);
    if (answer == MessageAnswer::Cancel) return false;
    // No closes without saving; Yes closes only when the save succeeds, so a cancelled or failed
    // save keeps the document open.
    return answer == MessageAnswer::No || save();
}

void CQuillfenDoc::stopJob() {
    if (!m_job) return;
    m_job->cancel = true;
    // Blocks until the worker returns after seeing the flag; its posted result later reaches
    // finishJob and is ignored, because m_job is null.
    m_job->thread.join();
    m_job.reset();
    setBusy(false);
}

bool CQuillfenDoc::canClose() {
    // The job is stopped only once the user has agreed to close, so cancelling the question leaves
    // it running.
    if (!confirmClose()) return false;
    stopJob();
    return true;
}
