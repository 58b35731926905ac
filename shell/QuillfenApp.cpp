/*
 * Runs the window application's shell. initInstance reads the recent-file list from the settings,
 * creates and shows the main frame, fills the shared documentUi() table with Qt dialogs and opens
 * the files named on the command line. Documents are owned as unique pointers in m_documents, and
 * their child frames live in the main frame's MDI area. A document leaves the vector with its last
 * view (frameClosed), when its project fails to load (discardDocument), or together with all the
 * others in closeAllDocuments. Each document's projectPathUsed signal feeds addRecentFile, which
 * rewrites the settings group and the frame's recent-file menu.
 */
#include "shell/QuillfenApp.h"

#include <algorithm>
#include <map>

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QUrl>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMessageBox>
#include <QSettings>

#include "document/DocumentUi.h"
#include "document/QuillfenDoc.h"
#include "resources/CommandIds.h"
#include "resources/CommandStrings.h"
#include "shell/AboutDlg.h"
#include "shell/BrushPropDlg.h"
#include "shell/ChildFrame.h"
#include "shell/MainFrame.h"
#include "shell/PathDialog.h"
#include "shell/SequenceWindow.h"
#include "shell/ParamDlg.h"
#include "view/QuillfenView.h"

namespace {

constexpr const char* kRecentGroup = "Recent File List";

}  // namespace

QString CQuillfenApp::dialogFilter(const QString& filter) {
    QStringList filters;
    const QStringList parts = filter.split('|');
    // Checking i + 1 keeps a last piece that has no pattern half out of the loop.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        // The usual other spellings of the same formats.
        if (patterns.contains("*.jpg")) patterns << "*.jpeg";
        if (patterns.contains("*.tiff")) patterns << "*.tif";
        // The description's own list of patterns gives way to the dialog's.
        const QString description = parts[i].section('(', 0, 0).trimmed();
        filters << QString("%1 (%2)").arg(description, patterns.join(' '));
    }
    // Qt's file dialogs separate filters with ";;".
    return filters.join(";;");
}

namespace {

// The folder a file dialog of this title last left in, kept in the settings.
QString lastFolder(const QString& title) {
    // Keys are per dialog title under "Folders/", so each kind of dialog remembers its own folder.
    // An unknown title gives an empty string, and the dialog then opens in its default place.
    QSettings settings;
    return settings.value(QString("Folders/%1").arg(title)).toString();
}

void rememberFolder(const QString& title, const QString& file) {
    // A cancelled dialog passes an empty name, which must not overwrite the remembered folder.
    if (file.isEmpty()) return;
    QSettings settings;
    settings.setValue(QString("Folders/%1").arg(title), QFileInfo(file).absolutePath());
}

QMessageBox::Icon toolkitIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::None:
            break;
    }
    // None, and any value outside the enum, shows no icon.
    return QMessageBox::NoIcon;
}

}  // namespace

CQuillfenApp::CQuillfenApp() = default;

CQuillfenApp::~CQuillfenApp() {
    // The windows (and the views in them) go before the documents they show.
    m_mainFrame.reset();
    m_documents.clear();
    // The dialogs this application installed refer to it: they go with it.
    if (m_installedDialogs) documentUi() = DocumentUi{};
}

// Each lambda captures this and parents its dialog to the main frame. initInstance therefore calls
// this only after the frame exists.
void CQuillfenApp::installDialogs() {
    DocumentUi& ui = documentUi();
    m_installedDialogs = true;
    ui.openFileName = [this](const QString& title, const QString& filter) {
        QFileDialog dialog(m_mainFrame.get(), title, lastFolder(title), dialogFilter(filter));
        dialog.setFileMode(QFileDialog::ExistingFile);
        offerRecentFolders(dialog);
        // Cancelling, or accepting with no selection, returns an empty string.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        const QString file = dialog.selectedFiles().front();
        rememberFolder(title, file);
        return file;
    };
    ui.saveFileName = [this](const QString& title, const QString& filter, const QString& suffix,
                             const QString& initialName) {
        // A bare name starts in the folder last used for this kind of file.
        const QString folder = lastFolder(title);
        // Example: initialName "matte.png" with remembered folder "/data/pics" starts at
        // "/data/pics/matte.png". An absolute name, or no remembered folder, is used unchanged.
        const QString start = QFileInfo(initialName).isAbsolute() || folder.isEmpty()
                                  ? initialName
                                  : QDir(folder).filePath(initialName);
        QFileDialog dialog(m_mainFrame.get(), title, start, dialogFilter(filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Qt wants the default suffix without its dot, so ".png" becomes "png". The dialog appends
        // it to a typed name that has no suffix.
        dialog.setDefaultSuffix(suffix.startsWith('.') ? suffix.mid(1) : suffix);
        offerRecentFolders(dialog);
        // Replacing an existing file is asked first (the dialog's own question).
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        const QString file = dialog.selectedFiles().front();
        rememberFolder(title, file);
        return file;
    };
    ui.chooseColour = [this](std::array<std::uint8_t, 3> initial)
        -> std::optional<std::array<std::uint8_t, 3>> {
        const QColor colour =
            QColorDialog::getColor(QColor(initial[0], initial[1], initial[2]), m_mainFrame.get());
        // A cancelled colour dialog returns an invalid QColor, which is reported as nullopt.
        if (!colour.isValid()) return std::nullopt;
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(colour.red()),
                                           static_cast<std::uint8_t>(colour.green()),
                                           static_cast<std::uint8_t>(colour.blue())};
    };
    ui.editParameters = [this](MattingParams& params) {
        CParamDlg dialog(&params, m_mainFrame.get());
        // Only an accepted dialog reports true. The parameters are handed over by address.
        return dialog.exec() == QDialog::Accepted;
    };
    ui.editBrush = [this](int& width, int& transparency) {
        CBrushPropDlg dialog(&width, &transparency, m_mainFrame.get());
        return dialog.exec() == QDialog::Accepted;
    };
    ui.message = [this](const QString& text, MessageIcon icon, const QString& details,
                        int buttons) {
        QMessageBox box(toolkitIcon(icon), ui_text::kAppName, text, QMessageBox::NoButton,
                        m_mainFrame.get());
        if (!details.isEmpty()) box.setDetailedText(details);
        // kOk gives an Ok button and kYesNo gives Yes and No; any other value adds Cancel as well.
        if (buttons == DocumentUi::kOk) {
            box.setStandardButtons(QMessageBox::Ok);
        } else {
            box.setStandardButtons(buttons == DocumentUi::kYesNo
                                       ? QMessageBox::Yes | QMessageBox::No
                                       : QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        }
        switch (box.exec()) {
            case QMessageBox::Yes:
                return MessageAnswer::Yes;
            case QMessageBox::No:
                return MessageAnswer::No;
            case QMessageBox::Cancel:
                return MessageAnswer::Cancel;
            // Ok, and any result not mapped above, is reported as MessageAnswer::Ok.
            default:
                return MessageAnswer::Ok;
        }
    };
    ui.setPaneText = [this](int pane, const QString& text) {
        // Only panes 0 to 3 are written, and nothing is written before the main frame exists.
        if (m_mainFrame && pane >= 0 && pane < 4) m_mainFrame->pane(pane)->setText(text);
    };
}

void CQuillfenApp::offerRecentFolders(QFileDialog& dialog) const {
    // The folders of the recent projects join the dialog's places.
    QList<QUrl> places = dialog.sidebarUrls();
    for (const QString& file : m_recentFiles) {
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(file).absolutePath());
        // Folders already in the sidebar, or no longer present, are skipped, so two recent
        // projects in one folder add it once.
        if (!places.contains(folder) && QFileInfo(folder.toLocalFile()).isDir()) places << folder;
    }
    dialog.setSidebarUrls(places);
}

// Reads File1 to File8 in order and skips empty entries, so gaps close up and the order is kept.
bool CQuillfenApp::initInstance(const QStringList& arguments) {
    QSettings settings;
    settings.beginGroup(kRecentGroup);
    for (int i = 1; i <= kMaxRecentFiles; ++i) {
        const QString path = settings.value(QString("File%1").arg(i)).toString();
        if (!path.isEmpty()) m_recentFiles << path;
    }
    settings.endGroup();

    m_mainFrame = std::make_unique<CMainFrame>(this);
    m_mainFrame->setRecentFiles(m_recentFiles);
    // Dialogs are installed only when no message callback exists yet. An earlier table is kept,
    // and the destructor then leaves it in place.
    if (!documentUi().message) installDialogs();
    m_mainFrame->show();
    // Files named on the command line open as they would from a file
    // manager, into the shown frame (their windows fit its area).
    for (int i = 1; i < arguments.size(); ++i)
        openDroppedFile(arguments[i]);
    return true;
}

CQuillfenDoc* CQuillfenApp::createDocument() {
    // The counter is incremented first, so the first document gets 1.
    m_documents.push_back(std::make_unique<CQuillfenDoc>(++m_untitledCount));
    CQuillfenDoc* document = m_documents.back().get();
    // Every project path a document uses goes to the front of the recent list.
    connect(document, &CQuillfenDoc::projectPathUsed, this, &CQuillfenApp::addRecentFile);
    return document;
}

// The document's frames, and the views in them, are deleted before the document itself.
void CQuillfenApp::discardDocument(CQuillfenDoc* document) {
    for (CChildFrame* frame : m_mainFrame->framesOf(document)) {
        m_mainFrame->mdiArea()->removeSubWindow(frame);
        delete frame;
    }
    m_documents.erase(std::remove_if(m_documents.begin(), m_documents.end(),
                                     [&](const auto& d) { return d.get() == document; }),
                      m_documents.end());
}

CQuillfenDoc* CQuillfenApp::newDocument() {
    CQuillfenDoc* document = createDocument();
    CChildFrame* frame = m_mainFrame->createDocumentWindow(document);
    frame->show();
    m_mainFrame->updateCommandUI();
    return document;
}

CQuillfenDoc* CQuillfenApp::openDocumentFile(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const auto& document : m_documents) {
        // A document is reused only when its absolute path matches and it still has a window. The
        // first of its windows is activated.
        if (document->pathName() == absolute && !m_mainFrame->framesOf(document.get()).empty()) {
            m_mainFrame->mdiArea()->setActiveSubWindow(m_mainFrame->framesOf(document.get()).front());
            return document.get();
        }
    }
    // The project loads into a document of its own; its window comes after.
    CQuillfenDoc* document = createDocument();
    if (!document->openProject(path)) {
        discardDocument(document);
        // Undoes createDocument's increment so a failed open does not use up an untitled number.
        // With two untitled documents, the counter goes 2 to 3 and back to 2, and the next New is
        // still 3.
        --m_untitledCount;
        m_mainFrame->updateCommandUI();
        return nullptr;
    }
    CChildFrame* frame = m_mainFrame->createDocumentWindow(document);
    frame->show();
    // The view lays out the loaded image before it is switched to the input image.
    frame->view()->updateImageLayout();
    frame->view()->showDisplayMode(kInputImage);
    m_mainFrame->updateCommandUI();
    return document;
}

void CQuillfenApp::openDroppedFile(const QString& path) {
    // The comparison ignores case, so "shot.QFP" opens as a project.
    if (QFileInfo(path).suffix().compare("qfp", Qt::CaseInsensitive) == 0) {
        openDocumentFile(path);
        return;
    }
    // An image starts a new document with it as the input.
    CQuillfenDoc* document = newDocument();
    document->openImage(path);
    // The command states are refreshed again once the image is in the document.
    m_mainFrame->updateCommandUI();
}

bool CQuillfenApp::closeAllDocuments() {
    // Every document agrees first; only then do their jobs stop. A job that
    // ends while another document's question is open changes its document
    // after its answer: that document is asked again.
    std::map<const CQuillfenDoc*, std::uint64_t> answeredAt;
    for (bool askedAny = true; askedAny;) {
        askedAny = false;
        for (const auto& document : m_documents) {
            const auto answered = answeredAt.find(document.get());
            if (answered != answeredAt.end() && answered->second == document->changeCount())
                continue;
            // A single refusal returns at once, with no job stopped and no window closed.
            if (!document->confirmClose()) return false;
            answeredAt[document.get()] = document->changeCount();
            askedAny = true;
        }
    }
    for (const auto& document : m_documents)
        document->stopJob();
    // Sub-windows, and so their views, are deleted before the documents they show.
    for (QMdiSubWindow* window : m_mainFrame->mdiArea()->subWindowList()) {
        m_mainFrame->mdiArea()->removeSubWindow(window);
        delete window;
    }
    m_documents.clear();
    return true;
}

void CQuillfenApp::frameClosed(CChildFrame* frame) {
    CQuillfenDoc* document = frame->view()->document();
    // The closed window's view leaves the document now; the document goes
    // with its last view.
    document->removeView(frame->view());
    // Other windows still show the document, so it stays.
    if (document->viewCount() > 0) return;
    m_documents.erase(std::remove_if(m_documents.begin(), m_documents.end(),
                                     [&](const auto& d) { return d.get() == document; }),
                      m_documents.end());
}

void CQuillfenApp::addRecentFile(const QString& path) {
    // Removing before prepending moves an existing entry to the front: adding b to [a, b, c] gives
    // [b, a, c]. A ninth entry pushes out the last one.
    m_recentFiles.removeAll(path);
    m_recentFiles.prepend(path);
    while (m_recentFiles.size() > kMaxRecentFiles)
        m_recentFiles.removeLast();
    saveRecentFiles();
    if (m_mainFrame) m_mainFrame->setRecentFiles(m_recentFiles);
}

void CQuillfenApp::saveRecentFiles() const {
    QSettings settings;
    settings.beginGroup(kRecentGroup);
    // Clearing the whole group first means a shorter list leaves no stale FileN keys behind.
    settings.remove("");
    for (int i = 0; i < m_recentFiles.size(); ++i)
        settings.setValue(QString("File%1").arg(i + 1), m_recentFiles[i]);
    settings.endGroup();
}

void CQuillfenApp::openRecentFile(int index) {
    if (index < 0 || index >= m_recentFiles.size()) return;
    const QString path = m_recentFiles[index];
    // An entry is removed only when opening failed and the file no longer exists. A file that
    // exists but would not load stays in the list.
    if (!openDocumentFile(path) && !QFileInfo::exists(path)) {
        // A file that is gone leaves the list.
        m_recentFiles.removeAt(index);
        saveRecentFiles();
        m_mainFrame->setRecentFiles(m_recentFiles);
    }
}

bool CQuillfenApp::onCommand(int id) {
    // The recent-file ids are consecutive: ID_FILE_MRU_FILE1 + 2 opens entry 2, the third.
    // openRecentFile ignores an index past the end of the list.
    if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST) {
        openRecentFile(id - ID_FILE_MRU_FILE1);
        return true;
    }
    switch (id) {
        case ID_FILE_NEW:
            newDocument();
            return true;
        case ID_FILE_OPEN: {
            const QString path =
                documentUi().askOpenFile("Open Project", ui_text::kProjectFileFilter);
            if (!path.isEmpty()) openDocumentFile(path);
            return true;
        }
        case ID_PROCESS_SEQUENCE: {
            CPathSltDlg paths(m_mainFrame.get());
            if (paths.exec() != QDialog::Accepted) return true;
            SequenceOptions options;
            // Converts the folders to the file system's 8-bit encoding for the engine's
            // std::string paths.
            options.frames = QFile::encodeName(paths.sequenceFolder).toStdString();
            options.trimaps = QFile::encodeName(paths.trimapFolder).toStdString();
            options.out = QFile::encodeName(paths.outputFolder).toStdString();
            // Method 1 selects Difference; any other value selects Flow.
            options.propagation = paths.method == 1 ? Propagation::Difference : Propagation::Flow;
            options.threshold = paths.threshold;
            new CSequenceWindow(options, m_mainFrame.get());  // deletes itself when closed
            return true;
        }
        case ID_APP_ABOUT: {
            CAboutDlg about(m_mainFrame.get());
            about.exec();
            return true;
        }
        default:
            return false;
    }
}

bool CQuillfenApp::onUpdateCommand(int id, CommandState&) const {
    // Reports true for exactly the ids that onCommand handles, and leaves the state as given.
    return id == ID_FILE_NEW || id == ID_FILE_OPEN || id == ID_APP_ABOUT || id == ID_PROCESS_SEQUENCE ||
           (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST);
}
