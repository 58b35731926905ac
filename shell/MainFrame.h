#pragma once

#include <map>
#include <vector>

#include <QMainWindow>
#include <QStringList>

#include "document/CommandTarget.h"
#include "optimizers/RunControl.h"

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

    // Status pane 0..3 (0 the message pane).
    QLabel* pane(int index) const { return m_panes[index]; }
    QProgressBar* progressBar() const { return m_progress; }
    // The recent-file list shown in the File menus.
    void setRecentFiles(const QStringList& files);

    bool onCommand(int id) override;
    bool onUpdateCommand(int id, CommandState& state) const override;

  protected:
    void closeEvent(QCloseEvent* event) override;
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
    void showProgress(CQuillfenDoc* document, const RunProgress& progress);
    void showBusy();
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
    QLabel* m_panes[4];
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QStringList m_recentFiles;
};
