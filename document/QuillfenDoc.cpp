#include "document/QuillfenDoc.h"

#include <algorithm>
#include <system_error>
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

QString reasonOf(const Status& status) {
    return QString::fromStdString(status.reason());
}

std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

// A job on its worker thread, with the flag that cancels it.
struct CQuillfenDoc::RunningJob {
    std::atomic<bool> cancel{false};
    RunControl control;
    Finish finish;
    std::thread thread;
};

CQuillfenDoc::CQuillfenDoc(int untitledNumber) : m_untitledNumber(untitledNumber) {}

CQuillfenDoc::~CQuillfenDoc() {
    stopJob();
}

void CQuillfenDoc::addView(DocumentView* view) {
    m_views.push_back(view);
}

void CQuillfenDoc::removeView(DocumentView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    if (m_commandView == view) m_commandView = nullptr;
}

DocumentView* CQuillfenDoc::commandView() const {
    if (m_commandView) return m_commandView;
    return m_views.empty() ? nullptr : m_views.front();
}

QString CQuillfenDoc::title() const {
    if (m_path.isEmpty()) return QString("%1%2").arg(ui_text::kAppName).arg(m_untitledNumber);
    return QFileInfo(m_path).fileName();
}

void CQuillfenDoc::setModified(bool modified) {
    if (m_modified == modified) return;
    m_modified = modified;
    emit titleChanged();
}

bool CQuillfenDoc::onCommand(int id) {
    switch (id) {
        case ID_LOAD_IMAGE:
        case ID_LOAD_TRIMAP:
        case ID_LOAD_BACKGROUND:
            loadImage(id);
            return true;
        case ID_SAVE_CURRENT_VIEW:
        case ID_SAVE_MATTE:
        case ID_SAVE_COMPOSITE:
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
            // Edited on a copy: the document changes only when accepted.
            if (!isBusy() && documentUi().editParameters) {
                MattingParams params = m_engine.m_params;
                if (documentUi().editParameters(params) && !(params == m_engine.m_params)) {
                    m_engine.m_params = params;
                    setModified(true);
                }
            }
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

bool CQuillfenDoc::onUpdateCommand(int id, CommandState& state) const {
    const bool input = !m_engine.getImage(kInputImage).empty();
    const bool idle = !isBusy();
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
        case ID_SAVE_TRIMAP:
            state.enabled = !m_engine.getImage(kTrimapImage).empty();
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

void CQuillfenDoc::loadImage(int id) {
    if (isBusy()) return;
    const DocumentUi& ui = documentUi();
    const QString path = ui.askOpenFile(id == ID_LOAD_IMAGE ? ui_text::kImageFilter : ui_text::kGreyFilter);
    if (path.isEmpty()) return;
    const std::string file = localPath(path);
    // These copies share the engine's and the history's images: when memory
    // runs out part-way, the document goes back to them.
    const CMattingEngine engineBefore = m_engine;
    const CMaskHistory historyBefore = m_maskHistory;
    Status status;
    try {
        status = id == ID_LOAD_IMAGE    ? m_engine.loadInputImage(file)
                 : id == ID_LOAD_TRIMAP ? m_engine.loadTrimap(file)
                                        : m_engine.loadBackground(file);
        if (status && id == ID_LOAD_TRIMAP && commandView()) commandView()->resetMaskFromTrimap();
        if (status && id == ID_LOAD_IMAGE)
            for (DocumentView* view : m_views) view->updateImageLayout();
    } catch (const std::exception& e) {
        if (!isOutOfMemory(e)) throw;
        m_engine = engineBefore;
        m_maskHistory = historyBefore;
        for (DocumentView* view : m_views) view->updateImageLayout();
        status = {StatusCode::OutOfMemory, "not enough memory to load " + file};
    }
    if (!status) {
        ui.show("Cannot load image.", MessageIcon::Error, reasonOf(status));
        return;
    }
    if (id == ID_LOAD_IMAGE) m_inputFile = path;
    if (id == ID_LOAD_TRIMAP) {
        m_trimapFile = path;
        // Levels other than the four codes are kept (and become alpha): say so.
        const StrayTrimapLevels stray = findStrayTrimapLevels(m_engine.getImage(kTrimapImage));
        if (stray.any()) {
            QString text = QString::fromStdString(describeStrayTrimapLevels(stray)) + ".";
            text[0] = text[0].toUpper();
            ui.show(text, MessageIcon::Information);
        }
    }
    setModified(true);
    for (DocumentView* view : m_views) {
        // A new background recomposes the foreground unplaced.
        if (id == ID_LOAD_BACKGROUND) view->resetPlacement();
        view->refreshDisplay();
    }
}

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
        case ID_SAVE_TRIMAP:
            image = m_engine.getImage(kTrimapImage);
            break;
    }
    const DocumentUi& ui = documentUi();
    const QString path = ui.askSaveFile(ui_text::kImageFilter, ".bmp", {});
    if (path.isEmpty()) return;
    // The file dialog asked about replacing a file; replacing one this
    // document was loaded from is asked again, by name.
    for (const auto& [source, what] : {std::pair{m_inputFile, "input image"},
                                       std::pair{m_trimapFile, "trimap"}}) {
        if (source.isEmpty() || !isSameFile(localPath(path), localPath(source))) continue;
        const QString question = QString("%1 already exists and is this document's %2.\n"
                                         "Do you want to replace it?")
                                     .arg(QFileInfo(path).fileName(), what);
        if (ui.show(question, MessageIcon::Warning, {}, DocumentUi::kYesNo) != MessageAnswer::Yes)
            return;
    }
    const Status status = writeImageFile(localPath(path), image);
    if (!status) ui.show("Cannot save image.", MessageIcon::Error, reasonOf(status));
}

void CQuillfenDoc::runMatting() {
    if (isBusy()) return;
    DocumentView* view = commandView();
    const std::optional<PixelRect> region = view ? view->region() : std::nullopt;
    const MattingJob job = region ? m_engine.prepareRegion(*region) : m_engine.prepareWholeImage();
    startJob(job, [this, view, region](const JobResult& result) {
        const Status status = m_engine.apply(result);
        if (status.code() == StatusCode::Cancelled) return;  // the region stays for the next run
        // The region, if one was dragged, serves one run.
        if (region && std::find(m_views.begin(), m_views.end(), view) != m_views.end())
            view->clearRegion();
        if (!status) {
            documentUi().show("Cannot compute matte.", MessageIcon::None, reasonOf(status));
            return;
        }
        setModified(true);
        for (DocumentView* shown : m_views)
            shown->resetPlacement();
        if (DocumentView* shown = commandView()) shown->showDisplayMode(kAlphaImage);
        documentUi().pane(3, QString::asprintf("Proc. time=%.2f sec.",
                                               static_cast<double>(result.seconds)));
    });
}

void CQuillfenDoc::improveForeground() {
    if (isBusy()) return;
    startJob(m_engine.prepareImproveForeground(), [this](const JobResult& result) {
        const Status status = m_engine.apply(result);
        if (status.code() == StatusCode::Cancelled) return;
        if (!status) {
            documentUi().show("Cannot improve the foreground.", MessageIcon::Error,
                              reasonOf(status));
            return;
        }
        setModified(true);
        // The composite is rebuilt unplaced.
        for (DocumentView* shown : m_views)
            shown->resetPlacement();
        // A time below the clock's resolution is not shown.
        if (result.seconds > 0.0f)
            documentUi().pane(3, QString::asprintf("Proc. time=%.2f sec.",
                                                   static_cast<double>(result.seconds)));
        if (DocumentView* shown = commandView()) shown->showDisplayMode(kCompositeImage);
    });
}

void CQuillfenDoc::setBackgroundColour() {
    if (isBusy()) return;
    const auto rgb = documentUi().chooseColour
                         ? documentUi().chooseColour({0, 0, 0})
                         : std::optional<std::array<std::uint8_t, 3>>();
    if (!rgb) return;
    m_engine.m_solidColour = {{(*rgb)[2], (*rgb)[1], (*rgb)[0]}};  // blue, green, red
    setModified(true);  // the colour is saved with the project's composite
    if (!m_engine.recomposite()) return;
    for (DocumentView* shown : m_views)
        shown->resetPlacement();
    if (DocumentView* shown = commandView()) shown->showDisplayMode(kCompositeImage);
}

void CQuillfenDoc::startJob(const MattingJob& job, Finish finish) {
    auto running = std::make_unique<RunningJob>();
    RunningJob* r = running.get();
    r->finish = std::move(finish);
    r->control = RunControl(
        [this](const RunProgress& p) {
            QMetaObject::invokeMethod(this, [this, p] { emit progress(p); }, Qt::QueuedConnection);
        },
        &r->cancel);
    try {
        r->thread = std::thread([this, r, job] {
            JobResult result = job.run(r->control);
            QMetaObject::invokeMethod(
                this, [this, result = std::move(result)] { finishJob(result); },
                Qt::QueuedConnection);
        });
    } catch (const std::system_error& e) {
        documentUi().show("Cannot compute matte.", MessageIcon::Error,
                          QString("cannot start a thread: %1").arg(e.what()));
        return;
    }
    m_job = std::move(running);
    setBusy(true);
}

void CQuillfenDoc::finishJob(const JobResult& result) {
    if (!m_job) return;
    m_job->thread.join();
    const Finish finish = std::move(m_job->finish);
    m_job.reset();
    // The result first, so that everything the end of the job updates sees it.
    try {
        finish(result);
    } catch (const std::exception& e) {
        // Applying allocates (the composite): the engine is left as it was.
        documentUi().show("Cannot compute matte.", MessageIcon::Error, e.what());
    }
    setBusy(false);
}

void CQuillfenDoc::setBusy(bool busy) {
    for (DocumentView* view : m_views)
        view->setBusy(busy);
    emit busyChanged(busy);
}

void CQuillfenDoc::cancelJob() {
    if (m_job) m_job->cancel = true;
}

void CQuillfenDoc::waitForJob() {
    while (m_job) {
        // The finished job posts its result to this thread's event queue.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void CQuillfenDoc::projectFileUsed(const QString& path) {
    m_path = QFileInfo(path).absoluteFilePath();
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
            const cv::Mat trimap = loaded.getImage(kTrimapImage);
            CMaskHistory history = m_maskHistory;
            if (!trimap.empty()) history.loadTrimap(trimap);
            m_engine = std::move(loaded);
            m_maskHistory = std::move(history);
        } catch (const std::exception& e) {
            if (!isOutOfMemory(e)) throw;
            status = {StatusCode::OutOfMemory, "not enough memory to open " + localPath(path)};
        }
    }
    if (!status) {
        documentUi().show("Cannot open this project!", MessageIcon::Error, reasonOf(status));
        return status;
    }
    m_inputFile.clear();
    m_trimapFile.clear();
    projectFileUsed(path);
    if (DocumentView* view = commandView()) {
        view->updateImageLayout();
        view->showDisplayMode(kInputImage);
    }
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
    const QString name = m_path.isEmpty() ? title() + ".qfp" : m_path;
    const QString path = documentUi().askSaveFile(ui_text::kProjectFileFilter, ".qfp", name);
    if (path.isEmpty()) return false;
    return saveProject(path).ok();
}

bool CQuillfenDoc::confirmClose() {
    if (!m_modified) return true;
    const MessageAnswer answer =
        documentUi().show(QString("Save changes to %1?").arg(title()), MessageIcon::Warning, {},
                          DocumentUi::kYesNoCancel);
    if (answer == MessageAnswer::Cancel) return false;
    return answer == MessageAnswer::No || save();
}

void CQuillfenDoc::stopJob() {
    if (!m_job) return;
    m_job->cancel = true;
    m_job->thread.join();
    m_job.reset();
    setBusy(false);
}

bool CQuillfenDoc::canClose() {
    if (!confirmClose()) return false;
    stopJob();
    return true;
}
