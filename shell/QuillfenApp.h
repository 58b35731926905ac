#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QStringList>

#include "document/CommandTarget.h"

class CChildFrame;
class CMainFrame;
class CQuillfenDoc;
class QFileDialog;

// The window application: its start-up, the open documents, the recent-file
// list kept in the settings, and the commands New, Open, About and the
// recent files.
class CQuillfenApp : public QObject, public CommandTarget {
    Q_OBJECT

  public:
    static constexpr int kMaxRecentFiles = 8;

    CQuillfenApp();
    ~CQuillfenApp() override;

    // Installs the real dialogs (unless some are installed already), reads
    // the recent-file list, creates and shows the main frame and opens the
    // files named on the command line (arguments after the program path).
    // Returns false when the program should end.
    bool initInstance(const QStringList& arguments);
    // Installs the real file, colour, message and parameters dialogs (removed
    // again when the application ends).
    void installDialogs();

    CMainFrame* mainFrame() const { return m_mainFrame.get(); }
    const std::vector<std::unique_ptr<CQuillfenDoc>>& documents() const { return m_documents; }

    // A new, empty document in a window of its own.
    CQuillfenDoc* newDocument();
    // Opens a project into a new document (or activates it when it is open
    // already); null when it could not be opened (the user was told why).
    CQuillfenDoc* openDocumentFile(const QString& path);
    // A project opens as a document; any other file as the input image of a
    // new document.
    void openDroppedFile(const QString& path);
    // Asks every document to close; false when one of them stays open.
    bool closeAllDocuments();
    // A child frame closed: its document goes with its last window.
    void frameClosed(CChildFrame* frame);

    const QStringList& recentFiles() const { return m_recentFiles; }
    void addRecentFile(const QString& path);

    // A filter of the string table ("Description(a;b)|a;b||") as the file
    // dialogs want it: "Description (a b)", with the other spellings of
    // .jpg and .tiff.
    static QString dialogFilter(const QString& filter);

    bool onCommand(int id) override;
    bool onUpdateCommand(int id, CommandState& state) const override;

  private:
    // Adds the folders of the recent files to a file dialog's places.
    void offerRecentFolders(QFileDialog& dialog) const;
    CQuillfenDoc* createDocument();
    void discardDocument(CQuillfenDoc* document);
    void saveRecentFiles() const;
    void openRecentFile(int index);

    std::unique_ptr<CMainFrame> m_mainFrame;
    std::vector<std::unique_ptr<CQuillfenDoc>> m_documents;
    QStringList m_recentFiles;
    int m_untitledCount = 0;
    bool m_installedDialogs = false;
};
