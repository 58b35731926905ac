#pragma once

#include <map>
#include <vector>

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include "document/CommandTarget.h"

class CChildFrame;
class CQuillfenApp;
class CQuillfenDoc;
class CTrueColorToolBar;
class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QProgressBar;
class QPushButton;

// The main window: a multiple-document area holding one child frame per
// document window, two toolbars, the menus of "no document" and of document
// windows, and a status bar with the message pane, three information panes
// and, while a job runs, its progress and a Cancel button.
class CMainFrame : public QMainWindow, public CommandTarget {
    Q_OBJECT

  public:
    explicit CMainFrame(CQuillfenApp* app);
    ~CMainFrame() override;

    // The action of a command id (menus, toolbars and keys share it).
    QAction* action(int id) const;
    // Carries out a command: the active view (then its document), the frame,
    // then the application; afterwards every command's state is updated.
    void runCommand(int id);
    // Asks the same targets for every command's enabled and checked state.
    void updateCommandUI();

    // A new window (view in a child frame) on the document, not yet shown.
    CChildFrame* createDocumentWindow(CQuillfenDoc* document);
    CChildFrame* activeChild() const;
    CQuillfenDoc* activeDocument() const;
    std::vector<CChildFrame*> framesOf(const CQuillfenDoc* document) const;
    QMdiArea* mdiArea() const { return m_mdiArea; }

    // Status panes: 0 messages, 1 size, 2 pixel read-out, 3 processing time,
    // 4 zoom. They show the active document's.
    static constexpr int kPaneCount = 5;
    QLabel* pane(int index) const { return m_panes[index]; }
    QPushButton* cancelButton() const { return m_cancel; }
    QProgressBar* progressBar() const { return m_progress; }
    // The recent-file list shown in the File menus.
    void setRecentFiles(const QStringList& files);

    bool onCommand(int id) override;
    bool onUpdateCommand(int id, CommandState& state) const override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    QAction* makeAction(int id, const QString& text, const QKeySequence& key = {});
    QMenu* makeMenu(const QString& title, const std::vector<int>& items);
    void buildActions();
    void buildMenus();
    void buildToolBars();
    void buildStatusBar();
    void childActivated();
    void refreshTitles();
    void showProgress(CQuillfenDoc* document, int permille, const QString& text);
    void showBusy();
    void refreshPanes();
    void cancelActiveJob();
    void releaseToolButtons(int id);
    void fillRecentMenu(QMenu* menu);
    void fillWindowMenu(QMenu* menu);

    CQuillfenApp* m_app;
    QMdiArea* m_mdiArea;
    std::map<int, QAction*> m_actions;
    std::vector<QMenu*> m_frameMenus;     // with no document window active
    std::vector<QMenu*> m_documentMenus;  // with a document window active
    bool m_showingDocumentMenus = false;
    CTrueColorToolBar* m_mainToolBar;
    CTrueColorToolBar* m_toolsToolBar;
    QLabel* m_panes[kPaneCount];
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    // The document whose job the progress bar and Cancel are for.
    QPointer<CQuillfenDoc> m_progressDocument;
    QStringList m_recentFiles;
};
