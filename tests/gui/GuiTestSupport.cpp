/*
 * Gives the window tests their fixture. FakeUi swaps the document's dialog and message hooks for
 * lambdas that hand out queued file names and answers and record what was asked. GuiFixture writes
 * a generated scene to disk, starts the application with those hooks, drives it through menu
 * commands and closes it; startApp must come before frame or loadedDocument.
 */
#include "tests/gui/GuiTestSupport.h"

#include <opencv2/imgcodecs.hpp>

#include "resources/CommandIds.h"
#include "shell/MainFrame.h"

// Every lambda captures this, so the fake must stay at the address it had when installed;
// GuiFixture keeps it as a member and reassigns it in place.
void FakeUi::install() {
    DocumentUi& ui = documentUi();
    ui.openFileName = [this](const QString& title, const QString&) {
        titles.push_back(title);
        // An empty queue answers with an empty name.
        if (openFiles.empty()) return QString();
        const QString next = openFiles.front();
        openFiles.pop_front();
        return next;
    };
    ui.saveFileName = [this](const QString& title, const QString&, const QString&,
                             const QString&) {
        titles.push_back(title);
        if (saveFiles.empty()) return QString();
        const QString next = saveFiles.front();
        saveFiles.pop_front();
        return next;
    };
    // The colour passed in is ignored; the queued optional is returned as it is.
    ui.chooseColour = [this](std::array<std::uint8_t, 3>) { return colour; };
    ui.editParameters = [this](MattingParams& params) {
        if (!parameters) return false;
        params = *parameters;
        return true;
    };
    ui.message = [this](const QString& text, MessageIcon icon, const QString& details, int) {
        messages.push_back({text, icon, details});
        return answer;
    };
    // Pane texts are recorded and still reach the real panes, if any.
    ui.setPaneText = [this, real = ui.setPaneText](int pane, const QString& text) {
        if (pane >= 0 && pane < 4) panes[pane] = text;
        if (real) real(pane, text);
    };
}

// Rows are copied one at a time because a Mat may pad its rows; only cols times elemSize bytes of
// each row are kept.
std::vector<std::uint8_t> bytesOf(const cv::Mat& image) {
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < image.rows; ++y)
        bytes.insert(bytes.end(), image.ptr(y), image.ptr(y) + image.cols * image.elemSize());
    return bytes;
}

bool GuiFixture::writeScene() {
    if (!m_dir.isValid()) return false;
    m_scene = generateScene({160, 120, 5, 4});
    m_image = path("image.png");
    m_trimap = path("trimap.png");
    m_background = path("background.png");
    return cv::imwrite(m_image.toStdString(), m_scene.image) &&
           cv::imwrite(m_trimap.toStdString(), m_scene.trimap) &&
           cv::imwrite(m_background.toStdString(), m_scene.background);
}

bool GuiFixture::startApp() {
    // A fresh fake drops the previous test's queues and records before it is installed.
    m_ui = FakeUi();
    m_app = std::make_unique<CQuillfenApp>();
    if (!m_app->initInstance({"quillfen"})) return false;
    m_app->installDialogs();
    // Installed after installDialogs, so these handlers are the ones left in documentUi.
    m_ui.install();
    frame()->resize(1000, 800);
    // Keys reach the frame's shortcuts only in the active window.
    frame()->activateWindow();
    return QTest::qWaitForWindowActive(frame());
}

bool GuiFixture::stopApp() {
    // Any prompt to save changes while closing is answered No.
    m_ui.answer = MessageAnswer::No;  // discard changes
    const bool closed = m_app->closeAllDocuments();
    m_app.reset();
    return closed;
}

CMainFrame* GuiFixture::frame() const {
    return m_app->mainFrame();
}

CQuillfenDoc* GuiFixture::loadedDocument() {
    frame()->runCommand(ID_FILE_NEW);
    // Queued in command order: the image load takes the first name, the trimap load the second.
    m_ui.openFiles = {m_image, m_trimap};
    frame()->runCommand(ID_LOAD_IMAGE);
    frame()->runCommand(ID_LOAD_TRIMAP);
    return frame()->activeDocument();
}
