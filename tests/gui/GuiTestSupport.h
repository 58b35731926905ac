#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include <QApplication>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/core.hpp>

#include <memory>

#include "document/DocumentUi.h"
#include "shell/GuardedApplication.h"
#include "shell/QuillfenApp.h"
#include "tools/scenegen/SceneGenerator.h"

class CMainFrame;
class CQuillfenDoc;

// Stands in for the dialogs and message boxes: file names and answers are
// queued by the test, messages and pane texts recorded.
struct FakeUi {
    struct Message {
        QString text;
        MessageIcon icon;
        QString details;
    };
    std::deque<QString> openFiles;
    std::deque<QString> saveFiles;
    std::optional<std::array<std::uint8_t, 3>> colour;
    std::optional<MattingParams> parameters;
    MessageAnswer answer = MessageAnswer::No;
    std::vector<Message> messages;
    std::vector<QString> titles;  // of the file dialogs asked for
    QString panes[4];

    // Installs this fake as the documents' dialogs.
    void install();
};

// The bytes of an image's pixels, rows packed.
std::vector<std::uint8_t> bytesOf(const cv::Mat& image);

// Runs a Qt Test class on the offscreen platform, with the application's
// names and its settings (the recent-file list) in a folder of its own.
template <typename Test>
int runGuiTests(int argc, char** argv) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    CGuardedApplication application(argc, argv);
    QApplication::setOrganizationName("Local AppWizard-Generated Applications");
    QApplication::setApplicationName("Quillfen");
    Test test;
    return QTest::qExec(&test, argc, argv);
}

// What the window application's test classes share: a generated scene
// written as image, trimap and background files, and an application with
// the fake dialogs, started before and closed after each test.
class GuiFixture : public QObject {
  protected:
    // Writes the 160 x 120 scene's files; false when they cannot be written.
    bool writeScene();
    // A new application, its main frame shown, the fake dialogs installed.
    bool startApp();
    // Closes every document (discarding changes) and the application.
    bool stopApp();

    CMainFrame* frame() const;
    // A new document with the scene's image and trimap loaded (the active one).
    CQuillfenDoc* loadedDocument();
    QString path(const char* name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    MattingScene m_scene;
    QString m_image, m_trimap, m_background;
    std::unique_ptr<CQuillfenApp> m_app;
    FakeUi m_ui;
};
