#pragma once

#include <deque>
#include <optional>
#include <vector>

#include <QString>

#include "document/DocumentUi.h"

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
    QString panes[4];

    // Installs this fake as the documents' dialogs.
    void install();
};
