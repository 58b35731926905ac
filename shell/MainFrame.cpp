/*
 * Runs the main window: an MDI area of document windows, one action per command id, two menu sets
 * swapped according to whether a document window is active, two toolbars, and a status bar with
 * five panes, a progress bar and Cancel. Each action made here calls runCommand, which offers the
 * id to the active view, then to the frame, then to the application. updateCommandUI asks the same
 * chain, in the same order, for enabled and checked states. Document and view signals lead to
 * refreshPanes, refreshTitles, showBusy and showProgress, which keep titles, panes and progress in
 * step with the active window.
 */
#include "shell/MainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>
#include <QKeyEvent>
#include <QCursor>
#include <QCoreApplication>
#include <QFontMetrics>
#include <cmath>

#include "document/QuillfenDoc.h"
#include "engine/ProgressMeter.h"
#include "resources/CommandIds.h"
#include "resources/CommandStrings.h"
#include "shell/ChildFrame.h"
#include "shell/QuillfenApp.h"
#include "shell/TrueColorToolBar.h"
#include "view/QuillfenView.h"

namespace {

// Zero marks a separator in the lists given to makeMenu and buildToolBars, so no command id listed
// there may be zero.
constexpr int kSeparator = 0;
// Where a File menu lists the recent files.
constexpr int kRecentFiles = ID_FILE_MRU_FILE1;
// Where the Window menu lists the document windows.
constexpr int kWindowList = -1;

// Every status pane's text before a document says otherwise.
const char* const kInitialPanes[5] = {ui_text::kReady, ui_text::kSizePane, ui_text::kPixelPane,
                                      ui_text::kTimePane, "Zoom N/A"};

// Shifts of each new window from the last, from the area's top left.
constexpr int kCascadeStep = 24;
// The offset wraps every eight windows: with 3 windows open the next one goes to (72, 72), and
// with 8 open it goes back to (0, 0).
constexpr int kCascadeWindows = 8;

}  // namespace

// Actions must be built first, because the menus and toolbars fetch them by id with at(), which
// throws for an id that has no action.
CMainFrame::CMainFrame(CQuillfenApp* app) : m_app(app) {
    // Registers the compiled-in resources so the ":/icons" fallback icon can be found.
    Q_INIT_RESOURCE(quillfen);
    setWindowTitle(ui_text::kAppName);
    setWindowIcon(QIcon::fromTheme("quillfen", QIcon(":/icons/quillfen.png")));
    setAcceptDrops(true);
    m_mdiArea = new QMdiArea(this);
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setBackground(QColor(128, 128, 128));
    setCentralWidget(m_mdiArea);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &CMainFrame::childActivated);
    buildActions();
    buildMenus();
    buildToolBars();
    buildStatusBar();
    resize(1100, 780);
    // Fills the empty menu bar and the panes for the state with no document window.
    childActivated();
}

CMainFrame::~CMainFrame() {
    // The windows going with the frame must not reach a half-destroyed frame.
    disconnect(m_mdiArea, nullptr, this, nullptr);
}

QAction* CMainFrame::makeAction(int id, const QString& text, const QKeySequence& key) {
    auto* action = new QAction(text, this);
    const CommandStrings strings = commandStrings(id);
    action->setStatusTip(strings.prompt);
    // Ids with no table entry, such as ID_TEMP, get an empty status tip and a tooltip cut from the
    // menu text, so "&Undo\tCtrl+Z" would become "Undo".
    action->setToolTip(strings.tooltip.isEmpty() ? QString(text).remove('&').section('\t', 0, 0)
                                                 : strings.tooltip);
    if (!key.isEmpty()) action->setShortcut(key);
    // WindowShortcut lets the keys work wherever the focus is inside this main window, including
    // its document windows.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    addAction(action);  // keys work whichever menus are shown
    // If an id were given twice, the map would keep only the later action.
    m_actions[id] = action;
    return action;
}

QAction* CMainFrame::action(int id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::buildActions() {
    struct Item {
        int id;
        const char* text;
        QKeySequence key;
        QKeySequence alternate;
    };
    const Item items[] = {
        {ID_FILE_NEW, "&New\tCtrl+N", QKeySequence("Ctrl+N"), {}},
        {ID_FILE_OPEN, "&Open...\tCtrl+O", QKeySequence("Ctrl+O"), {}},
        {ID_FILE_CLOSE, "&Close", {}, {}},
        {ID_FILE_SAVE, "&Save\tCtrl+S", QKeySequence("Ctrl+S"), {}},
        {ID_FILE_SAVE_AS, "Save &As...", {}, {}},
        {ID_APP_EXIT, "E&xit", {}, {}},
        {ID_LOAD_IMAGE, "&Load Image", {}, {}},
        {ID_LOAD_TRIMAP, "Load &Trimap", {}, {}},
        {ID_LOAD_BACKGROUND, "Load &Background", {}, {}},
        {ID_SAVE_CURRENT_VIEW, "Save Current &View As...", {}, {}},
        {ID_SAVE_TRIMAP, "Save Trimap As...", {}, {}},
        {ID_SAVE_MATTE, "Save &Matte As...", {}, {}},
        {ID_SAVE_COMPOSITE, "Save Com&posite As...", {}, {}},
        {ID_SAVE_CUTOUT, "Save Cut-out As...", {}, {}},
        {ID_EDIT_UNDO, "&Undo\tCtrl+Z", QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")},
        {ID_FG_BRUSH, "Fg Brush\tF", QKeySequence("F"), {}},
        {ID_BG_BRUSH, "Bg Brush\tB", QKeySequence("B"), {}},
        {ID_UNKNOWN_BRUSH, "Unknown Brush\tU", QKeySequence("U"), {}},
        {ID_MISSING_BRUSH, "Missing Brush\tM", QKeySequence("M"), {}},
        {ID_BRUSH_PROPERTIES, "Brush Properties", {}, {}},
        {ID_FLOOD_FILL, "Flood Fill Region\tL", QKeySequence("L"), {}},
        {ID_CLEAR_INPUT, "Clear Input", {}, {}},
        {ID_MOVE_FOREGROUND, "Move foreground\t O", QKeySequence("O"), {}},
        {ID_ENLARGE_FOREGROUND, "Enlarge foreground\t+", QKeySequence("="), {}},
        {ID_SHRINK_FOREGROUND, "Shrink foreground\t-", QKeySequence("-"), {}},
        {ID_TEMP, "Temp", {}, {}},
        {ID_VIEW_TOOLBAR, "&Toolbar", {}, {}},
        {ID_VIEW_STATUS_BAR, "&Status Bar", {}, {}},
        {ID_ZOOM_IN, "Zoom in", QKeySequence("Ctrl+="), QKeySequence("Ctrl++")},
        {ID_ZOOM_OUT, "Zoom out", QKeySequence("Ctrl+-"), {}},
        {ID_ZOOM_FIT, "Zoom to &Fit", QKeySequence("Ctrl+0"), {}},
        {ID_ZOOM_ACTUAL, "&Actual Size", QKeySequence("Ctrl+1"), {}},
        {ID_VIEW_ORIGINAL, "Orignal Image", {}, {}},
        {ID_VIEW_BACKGROUND, "Background Image", {}, {}},
        {ID_VIEW_TRIMAP, "Trimap", {}, {}},
        {ID_VIEW_ALPHA, "Alpha Matte", {}, {}},
        {ID_VIEW_COMPOSITE, "Composite", {}, {}},
        {ID_VIEW_EDITING, "Current Editing", {}, {}},
        {ID_VIEW_NEXT, "Next", QKeySequence(Qt::Key_Tab), {}},
        {ID_RUN_MATTING, "&Run Matting", {}, {}},
        {ID_IMPROVE_FG, "Improve Fg", {}, {}},
        {ID_PARAMETERS, "&Parameters", {}, {}},
        {ID_SET_BG_COLOR, "Set Bg Color", {}, {}},
        {ID_PROCESS_SEQUENCE, "Process Sequence...", {}, {}},
        {ID_WINDOW_NEW, "&New Window", {}, {}},
        {ID_WINDOW_CASCADE, "&Cascade", {}, {}},
        {ID_WINDOW_TILE_HORZ, "&Tile", {}, {}},
        {ID_WINDOW_ARRANGE, "&Arrange Icons", {}, {}},
        {ID_APP_ABOUT, "&About Quillfen...", {}, {}},
        {ID_NEXT_PANE, "Next Pane", QKeySequence("F6"), {}},
        {ID_PREV_PANE, "Previous Pane", QKeySequence("Shift+F6"), {}},
    };
    for (const Item& item : items) {
        QAction* a = makeAction(item.id, item.text, item.key);
        // Replaces the single shortcut with both, keeping the primary key first; Undo, for
        // example, answers both Ctrl+Z and Alt+Backspace.
        if (!item.alternate.isEmpty()) a->setShortcuts({item.key, item.alternate});
    }
    // Each id here must be in the table above, since m_actions[id] is used directly.
    for (int id : {ID_VIEW_ORIGINAL, ID_VIEW_BACKGROUND, ID_VIEW_TRIMAP, ID_VIEW_ALPHA,
                   ID_VIEW_COMPOSITE, ID_VIEW_EDITING, ID_FG_BRUSH, ID_BG_BRUSH, ID_UNKNOWN_BRUSH,
                   ID_MISSING_BRUSH, ID_FLOOD_FILL, ID_MOVE_FOREGROUND, ID_VIEW_TOOLBAR,
                   ID_VIEW_STATUS_BAR})
        m_actions[id]->setCheckable(true);
    // Escape stops the active document's job, also while the menu bar holds
    // the keyboard after a menu was closed with Escape.
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancel, &QShortcut::activated, this, &CMainFrame::cancelActiveJob);
    // The filter sees keys the menu bar takes while it holds the keyboard, which the window's
    // Escape shortcut does not receive.
    menuBar()->installEventFilter(this);
}

// Marker items are tagged through their data so that fillRecentMenu and fillWindowMenu can find
// where to put their entries each time the menu opens. The same QAction objects are added to the
// menus, so an action that appears in both menu sets keeps one state.
QMenu* CMainFrame::makeMenu(const QString& title, const std::vector<int>& items) {
    auto* menu = new QMenu(title, this);
    for (int id : items) {
        if (id == kSeparator) {
            menu->addSeparator();
        } else if (id == kRecentFiles) {
            QAction* placeholder = menu->addAction("Recent File");
            placeholder->setEnabled(false);
            placeholder->setData(kRecentFiles);
        } else if (id == kWindowList) {
            QAction* place = menu->addSeparator();
            place->setData(kWindowList);
        } else {
            menu->addAction(m_actions.at(id));
        }
    }
    // Each menu refreshes all command states and its own dynamic lists just before it opens; in a
    // menu with no marker, the fill functions find nothing to do.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        updateCommandUI();
        fillRecentMenu(menu);
        fillWindowMenu(menu);
    });
    return menu;
}

// m_frameMenus are used when no document window is active and m_documentMenus otherwise;
// childActivated swaps them. Both File menus list recent files, but only the document Window menu
// lists windows.
void CMainFrame::buildMenus() {
    m_frameMenus = {
        makeMenu("&File", {ID_FILE_NEW, ID_FILE_OPEN, kSeparator, kRecentFiles, kSeparator,
                           ID_FILE_CLOSE, ID_APP_EXIT}),
        makeMenu("&View", {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}),
        makeMenu("&Help", {ID_APP_ABOUT}),
    };
    m_documentMenus = {
        makeMenu("&File", {ID_FILE_NEW, ID_FILE_OPEN, kSeparator, ID_LOAD_IMAGE, ID_LOAD_TRIMAP,
                           ID_LOAD_BACKGROUND, kSeparator, ID_SAVE_CURRENT_VIEW, ID_SAVE_TRIMAP,
                           ID_SAVE_MATTE, ID_SAVE_COMPOSITE, ID_SAVE_CUTOUT, kSeparator,
                           ID_FILE_CLOSE,
                           ID_FILE_SAVE, ID_FILE_SAVE_AS, kSeparator, kRecentFiles, kSeparator,
                           ID_APP_EXIT}),
        makeMenu("&Edit", {ID_EDIT_UNDO, kSeparator, ID_FG_BRUSH, ID_BG_BRUSH, ID_UNKNOWN_BRUSH,
                           ID_MISSING_BRUSH, ID_BRUSH_PROPERTIES, ID_FLOOD_FILL, ID_CLEAR_INPUT,
                           kSeparator, ID_MOVE_FOREGROUND, ID_ENLARGE_FOREGROUND,
                           ID_SHRINK_FOREGROUND, ID_TEMP}),
        makeMenu("&View", {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, kSeparator, ID_ZOOM_IN,
                           ID_ZOOM_OUT, ID_ZOOM_FIT, ID_ZOOM_ACTUAL, kSeparator, ID_VIEW_ORIGINAL, ID_VIEW_BACKGROUND,
                           ID_VIEW_TRIMAP, ID_VIEW_ALPHA, ID_VIEW_COMPOSITE, ID_VIEW_EDITING,
                           kSeparator, ID_VIEW_NEXT}),
        makeMenu("&Matting", {ID_RUN_MATTING, ID_IMPROVE_FG, kSeparator, ID_PARAMETERS,
                              ID_SET_BG_COLOR, kSeparator, ID_PROCESS_SEQUENCE}),
        makeMenu("&Window", {ID_WINDOW_NEW, ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ,
                             ID_WINDOW_ARRANGE, kWindowList}),
        makeMenu("&Help", {ID_APP_ABOUT}),
    };
}

void CMainFrame::buildToolBars() {
    m_mainToolBar = new CTrueColorToolBar("Standard", this);
    m_mainToolBar->setObjectName("mainToolBar");
    const std::vector<int> mainButtons = {
        ID_FILE_NEW,        ID_FILE_OPEN,    ID_FILE_SAVE,  kSeparator,     ID_LOAD_IMAGE,
        ID_LOAD_TRIMAP,     ID_LOAD_BACKGROUND, ID_SET_BG_COLOR, ID_ZOOM_IN, ID_ZOOM_OUT,
        ID_VIEW_NEXT,       kSeparator,      ID_RUN_MATTING, ID_IMPROVE_FG};
    m_toolsToolBar = new CTrueColorToolBar("Tools", this);
    m_toolsToolBar->setObjectName("toolsToolBar");
    const std::vector<int> toolButtons = {ID_FG_BRUSH,        ID_BG_BRUSH,   ID_UNKNOWN_BRUSH,
                                          ID_MISSING_BRUSH,   ID_BRUSH_PROPERTIES,
                                          ID_FLOOD_FILL,      ID_CLEAR_INPUT, kSeparator,
                                          ID_MOVE_FOREGROUND};
    for (const auto& [bar, buttons] : {std::pair{m_mainToolBar, mainButtons},
                                       std::pair{m_toolsToolBar, toolButtons}}) {
        for (int id : buttons) {
            if (id == kSeparator)
                bar->addSeparator();
            else
                bar->addAction(m_actions.at(id));
        }
    }
    // Each list has one name per button, in the bar's order, with separators left out: 12 names
    // for Standard and 8 for Tools.
    m_mainToolBar->attachColourImages({"new", "open", "save", "load-image", "load-trimap",
                                       "load-background", "set-bg-color", "zoom-in", "zoom-out",
                                       "next", "run-matting", "improve-fg"});
    m_toolsToolBar->attachColourImages({"fg-brush", "bg-brush", "unknown-brush", "missing-brush",
                                        "brush-properties", "flood-fill", "clear-input",
                                        "move-foreground"});
    addToolBar(Qt::TopToolBarArea, m_mainToolBar);
    addToolBar(Qt::LeftToolBarArea, m_toolsToolBar);
}

void CMainFrame::buildStatusBar() {
    for (int i = 0; i < kPaneCount; ++i) {
        m_panes[i] = new QLabel(kInitialPanes[i], this);
        m_panes[i]->setObjectName(QString("pane%1").arg(i));
        // Pane 0 takes the leftover width (stretch 1) on the left; the other panes are permanent
        // widgets kept at the right.
        if (i == 0) {
            statusBar()->addWidget(m_panes[i], 1);
        } else {
            // Wide enough for their longest texts: a pane that grew would
            // squeeze the progress bar beside it.
            const QFontMetrics metrics = m_panes[i]->fontMetrics();
            const char* widest[kPaneCount] = {"", "W=99999,H=99999", "(99999,99999):(255,255,255)",
                                              "Proc. time=9999.99 sec.", "Zoom 100%"};
            // Pane 1, for example, gets the wider of its initial text and "W=99999,H=99999", plus
            // 8 pixels of margin.
            m_panes[i]->setMinimumWidth(
                std::max(metrics.horizontalAdvance(kInitialPanes[i]), metrics.horizontalAdvance(widest[i])) + 8);
            statusBar()->addPermanentWidget(m_panes[i]);
        }
    }
    m_progress = new QProgressBar(this);
    m_progress->setFixedWidth(260);
    m_progress->setTextVisible(true);
    // showProgress passes each document value straight to setValue, so those values must use the
    // range 0..CProgressMeter::kFull.
    m_progress->setRange(0, CProgressMeter::kFull);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setToolTip("Stop the computation (Esc)");
    // Clicking it must not move the focus: the active window stays active.
    m_cancel->setFocusPolicy(Qt::NoFocus);
    // Stops the document shown in the progress bar, which showBusy sets; when there is none, the
    // click does nothing.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_progressDocument) m_progressDocument->cancelJob();
    });
    statusBar()->addPermanentWidget(m_progress);
    statusBar()->addPermanentWidget(m_cancel);
    // Both stay hidden until showBusy finds the active document busy.
    m_progress->hide();
    m_cancel->hide();
}

void CMainFrame::cancelActiveJob() {
    // Does nothing when no document window is active.
    if (CQuillfenDoc* document = activeDocument()) document->cancelJob();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == menuBar() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        cancelActiveJob();  // and the menu bar leaves its keyboard mode as usual
    return QMainWindow::eventFilter(watched, event);
}

// Rebuilds all five texts from their initial values each time, so a value the document or view no
// longer reports goes back to its placeholder. Only labels whose text differs are set.
void CMainFrame::refreshPanes() {
    const CChildFrame* frame = activeChild();
    const CQuillfenView* view = frame ? frame->view() : nullptr;
    const CQuillfenDoc* document = view ? view->document() : nullptr;
    QString texts[kPaneCount];
    for (int i = 0; i < kPaneCount; ++i) texts[i] = kInitialPanes[i];
    if (document) {
        const CMattingEngine& engine = document->engine();
        if (!document->messageText().isEmpty()) texts[0] = document->messageText();
        // Size and zoom appear only once the engine holds an input image.
        if (!engine.getImage(kInputImage).empty()) {
            texts[1] = QString::asprintf("W=%d,H=%d", engine.width(), engine.height());
            // Zoom is rounded to a whole percent: 0.5 shows "Zoom 50%" and 1.333 shows "Zoom
            // 133%".
            texts[4] = QString("Zoom %1%").arg(std::lround(view->zoom() * 100.0f));
        }
        if (!view->readOut().isEmpty()) texts[2] = view->readOut();
        if (!document->timeText().isEmpty()) texts[3] = document->timeText();
    }
    for (int i = 0; i < kPaneCount; ++i)
        if (m_panes[i]->text() != texts[i]) m_panes[i]->setText(texts[i]);
}

CChildFrame* CMainFrame::createDocumentWindow(CQuillfenDoc* document) {
    auto* view = new CQuillfenView(document);
    auto* frame = new CChildFrame(view);
    // Cascaded from the area's top left, each window a step further.
    const int step = static_cast<int>(m_mdiArea->subWindowList().size()) % kCascadeWindows;
    m_mdiArea->addSubWindow(frame);
    frame->resize(420, 320);
    frame->move(step * kCascadeStep, step * kCascadeStep);
    // The application hears of the close first. Then titles are renumbered for the document's
    // remaining windows, and the panes and command states follow the new active window.
    connect(frame, &CChildFrame::frameClosed, this, [this](CChildFrame* closed) {
        m_app->frameClosed(closed);
        refreshTitles();
        refreshPanes();
        updateCommandUI();
    });
    // Only the active view's status reaches the panes; changes in other views wait until those
    // views are activated.
    connect(view, &CQuillfenView::statusChanged, this, [this, view] {
        if (activeChild() && activeChild()->view() == view) refreshPanes();
    });
    // Counted after addSubWindow, so 1 means this is the document's only window. Connecting for
    // every window would run each handler once per window.
    if (framesOf(document).size() == 1) {
        // The document's first window: its signals, once.
        connect(document, &CQuillfenDoc::titleChanged, this, &CMainFrame::refreshTitles);
        connect(document, &CQuillfenDoc::busyChanged, this, &CMainFrame::showBusy);
        connect(document, &CQuillfenDoc::statusChanged, this, [this, document] {
            if (document == activeDocument()) refreshPanes();
        });
        connect(document, &CQuillfenDoc::progress, this,
                [this, document](int permille, const QString& text) {
                    showProgress(document, permille, text);
                });
    }
    refreshTitles();
    return frame;
}

CChildFrame* CMainFrame::activeChild() const {
    return qobject_cast<CChildFrame*>(m_mdiArea->activeSubWindow());
}

CQuillfenDoc* CMainFrame::activeDocument() const {
    CChildFrame* frame = activeChild();
    return frame ? frame->view()->document() : nullptr;
}

std::vector<CChildFrame*> CMainFrame::framesOf(const CQuillfenDoc* document) const {
    std::vector<CChildFrame*> frames;
    for (QMdiSubWindow* window : m_mdiArea->subWindowList()) {
        auto* frame = qobject_cast<CChildFrame*>(window);
        if (frame && frame->view()->document() == document) frames.push_back(frame);
    }
    return frames;
}

void CMainFrame::runCommand(int id) {
    bool handled = false;
    // The view sees the command first, so it can take over an id that the frame or the application
    // also handles. The application's answer is not checked.
    if (CChildFrame* frame = activeChild()) handled = frame->view()->onCommand(id);
    if (!handled) handled = onCommand(id);
    if (!handled) m_app->onCommand(id);
    // Command states are refreshed after every command, since a command may change the state of
    // any action.
    updateCommandUI();
    releaseToolButtons(id);
}

void CMainFrame::releaseToolButtons(int id) {
    // A toolbar button whose command opened a dialog never saw the pointer
    // leave; it would stay highlighted until touched again.
    QAction* a = action(id);
    if (!a) return;
    for (QObject* object : a->associatedObjects()) {
        auto* button = qobject_cast<QToolButton*>(object);
        // A button still under the pointer keeps its highlight; only the other buttons get a
        // synthetic Leave.
        if (!button || button->rect().contains(button->mapFromGlobal(QCursor::pos()))) continue;
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        button->update();
    }
}

void CMainFrame::updateCommandUI() {
    CChildFrame* frame = activeChild();
    for (const auto& [id, action] : m_actions) {
        CommandState state;
        // Evaluation short-circuits, so the first of view, frame and application that claims the
        // id decides its state. An id claimed without touching the state, such as ID_APP_EXIT
        // here, keeps CommandState's defaults.
        const bool handled = (frame && frame->view()->onUpdateCommand(id, state)) ||
                             onUpdateCommand(id, state) || m_app->onUpdateCommand(id, state);
        // A command nobody handles is disabled.
        action->setEnabled(handled && state.enabled);
        // Only checkable actions take the checked state.
        if (action->isCheckable()) action->setChecked(handled && state.checked);
    }
}

bool CMainFrame::onCommand(int id) {
    switch (id) {
        case ID_VIEW_TOOLBAR: {
            // Both toolbars follow the Standard bar's visibility, so one command shows or hides
            // them together.
            const bool show = !m_mainToolBar->isVisible();
            m_mainToolBar->setVisible(show);
            m_toolsToolBar->setVisible(show);
            return true;
        }
        case ID_VIEW_STATUS_BAR:
            statusBar()->setVisible(!statusBar()->isVisible());
            return true;
        case ID_WINDOW_CASCADE:
            m_mdiArea->cascadeSubWindows();
            return true;
        case ID_WINDOW_TILE_HORZ:
            m_mdiArea->tileSubWindows();
            return true;
        // Claimed with no action, so the id never falls through to the application.
        case ID_WINDOW_ARRANGE:
            return true;
        case ID_WINDOW_NEW:
            if (CChildFrame* source = activeChild()) {
                // The source view's display mode is read first and applied after the new frame is
                // shown and laid out, so the new window opens on the same picture.
                const int mode = source->view()->displayMode();
                CChildFrame* frame = createDocumentWindow(source->view()->document());
                frame->show();
                frame->view()->updateImageLayout();
                frame->view()->showDisplayMode(mode);
            }
            return true;
        case ID_FILE_CLOSE:
            if (CQuillfenDoc* document = activeDocument()) {
                // The document is asked once for all its windows; if it refuses, no window closes.
                if (!document->canClose()) return true;
                for (CChildFrame* frame : framesOf(document)) {
                    // Asked already: the frames close without asking again.
                    frame->closeAsked();
                }
            }
            // Claimed even when no document is active, so the id stays with the frame.
            return true;
        case ID_APP_EXIT:
            // Goes through closeEvent, where the application may refuse.
            close();
            return true;
        default:
            return false;
    }
}

bool CMainFrame::onUpdateCommand(int id, CommandState& state) const {
    switch (id) {
        case ID_VIEW_TOOLBAR:
            state.checked = m_mainToolBar->isVisible();
            return true;
        case ID_VIEW_STATUS_BAR:
            state.checked = statusBar()->isVisible();
            return true;
        case ID_WINDOW_NEW:
        case ID_WINDOW_CASCADE:
        case ID_WINDOW_TILE_HORZ:
        case ID_WINDOW_ARRANGE:
        case ID_FILE_CLOSE:
            // These commands need an active document window; without one they are disabled.
            state.enabled = activeChild() != nullptr;
            return true;
        case ID_APP_EXIT:
            return true;
        default:
            return false;
    }
}

void CMainFrame::childActivated() {
    const bool documentActive = activeChild() != nullptr;
    // The menu bar is rebuilt only when the kind of menus changes, or on the first call while the
    // bar is still empty.
    if (documentActive != m_showingDocumentMenus || menuBar()->actions().isEmpty()) {
        menuBar()->clear();
        for (QMenu* menu : documentActive ? m_documentMenus : m_frameMenus)
            menuBar()->addMenu(menu);
        m_showingDocumentMenus = documentActive;
    }
    // This also runs with no active window after the last one closes; each refresh then falls back
    // to the frame's defaults.
    refreshTitles();
    refreshPanes();
    showBusy();
    updateCommandUI();
}

// Gives each window its document's title, numbered when the document has several windows: two
// windows of "a" read "a:1" and "a:2", in the area's list order. The "[*]" placeholder shows Qt's
// modified marker only while setWindowModified is true.
void CMainFrame::refreshTitles() {
    for (QMdiSubWindow* window : m_mdiArea->subWindowList()) {
        auto* frame = qobject_cast<CChildFrame*>(window);
        if (!frame) continue;
        CQuillfenDoc* document = frame->view()->document();
        const std::vector<CChildFrame*> frames = framesOf(document);
        QString title = document->title();
        if (frames.size() > 1) {
            const auto at = std::find(frames.begin(), frames.end(), frame) - frames.begin();
            title += QString(":%1").arg(at + 1);
        }
        frame->setWindowTitle(title + "[*]");
        frame->setWindowModified(document->isModified());
    }
    const CQuillfenDoc* active = activeDocument();
    // The main title reads "Quillfen - <title>" while a document is active, and the bare name
    // otherwise.
    setWindowTitle(active ? QString("%1 - %2").arg(ui_text::kAppName, active->title())
                          : QString(ui_text::kAppName));
}

// The progress bar follows only the active document. Switching to another busy document resets the
// bar to 0 and "Working" until that document reports progress. An idle or absent document hides
// the bar and clears m_progressDocument.
void CMainFrame::showBusy() {
    CQuillfenDoc* document = activeDocument();
    const bool busy = document && document->isBusy();
    m_progress->setVisible(busy);
    m_cancel->setVisible(busy);
    if (busy && m_progressDocument != document) {
        m_progressDocument = document;
        m_progress->setValue(0);
        m_progress->setFormat("Working");
    }
    if (!busy) m_progressDocument = nullptr;
    refreshPanes();
    updateCommandUI();
}

void CMainFrame::showProgress(CQuillfenDoc* document, int permille, const QString& text) {
    // Progress from any document other than the one in the bar, or from one that is no longer
    // busy, is dropped.
    if (document != m_progressDocument || !document->isBusy()) return;
    m_progress->setValue(permille);
    // %p is QProgressBar's percentage of its range, so the bar reads, for example, "<text> 42%".
    m_progress->setFormat(text + " %p%");
}

void CMainFrame::setRecentFiles(const QStringList& files) {
    // The list is only stored here; the File menu reads it the next time it opens.
    m_recentFiles = files;
}

void CMainFrame::fillRecentMenu(QMenu* menu) {
    QAction* placeholder = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->data().toInt() == kRecentFiles && !a->isSeparator()) placeholder = a;
        if (a->property("recentFile").isValid()) {
            // Entries left from the last opening are removed and deleted later rather than at
            // once, since this runs inside the menu's aboutToShow.
            menu->removeAction(a);
            a->deleteLater();
        }
    }
    if (!placeholder) return;
    // The disabled "Recent File" placeholder shows only when the list is empty.
    placeholder->setVisible(m_recentFiles.isEmpty());
    for (int i = 0; i < m_recentFiles.size(); ++i) {
        const QString path = m_recentFiles[i];
        auto* entry = new QAction(QString("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(path)), menu);
        entry->setProperty("recentFile", path);
        // Entry i runs ID_FILE_MRU_FILE1 + i through the same command chain as any action, so the
        // second file, labelled "&2 …", runs ID_FILE_MRU_FILE1 + 1.
        connect(entry, &QAction::triggered, this, [this, i] { runCommand(ID_FILE_MRU_FILE1 + i); });
        // Each entry is inserted before the placeholder, so the entries keep the list's order.
        menu->insertAction(placeholder, entry);
    }
}

void CMainFrame::fillWindowMenu(QMenu* menu) {
    QAction* place = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->data().toInt() == kWindowList) place = a;
        if (a->property("windowEntry").isValid()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    }
    if (!place) return;
    const QList<QMdiSubWindow*> windows = m_mdiArea->subWindowList();
    // The marker is a separator, shown only when there are windows to list after it.
    place->setVisible(!windows.isEmpty());
    int number = 1;
    for (QMdiSubWindow* window : windows) {
        // Entries are numbered from 1 in the area's order, with the "[*]" modified placeholder cut
        // from each title.
        auto* entry = new QAction(
            QString("&%1 %2").arg(number++).arg(window->windowTitle().remove("[*]")), menu);
        entry->setProperty("windowEntry", true);
        entry->setCheckable(true);
        entry->setChecked(window == m_mdiArea->activeSubWindow());
        connect(entry, &QAction::triggered, this,
                [this, window] { m_mdiArea->setActiveSubWindow(window); });
        menu->addAction(entry);
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // If the application cannot close all documents, the main window stays open.
    if (!m_app->closeAllDocuments()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Any URL list is accepted here; dropEvent then skips the URLs that are not local files.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    // Each local file is opened separately; non-local URLs are ignored.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) m_app->openDroppedFile(url.toLocalFile());
    event->acceptProposedAction();
    updateCommandUI();
}
