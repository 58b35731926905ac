#include "tests/gui/GuiTestSupport.h"

void FakeUi::install() {
    DocumentUi& ui = documentUi();
    ui.openFileName = [this](const QString&) {
        if (openFiles.empty()) return QString();
        const QString next = openFiles.front();
        openFiles.pop_front();
        return next;
    };
    ui.saveFileName = [this](const QString&, const QString&, const QString&) {
        if (saveFiles.empty()) return QString();
        const QString next = saveFiles.front();
        saveFiles.pop_front();
        return next;
    };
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

std::vector<std::uint8_t> bytesOf(const cv::Mat& image) {
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < image.rows; ++y)
        bytes.insert(bytes.end(), image.ptr(y), image.ptr(y) + image.cols * image.elemSize());
    return bytes;
}
