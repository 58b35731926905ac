#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

#include "solver/MattingParams.h"

enum class MessageIcon { None, Error, Warning, Question, Information };
enum class MessageAnswer { Ok, Yes, No, Cancel };

// Dialogs, message boxes and status panes as the documents use them: plain
// function objects, installed by the application with the real dialogs and
// replaced by tests. An unset function answers "cancelled" or does nothing.
struct DocumentUi {
    // A file to open, or empty when cancelled. The title says what the file
    // is for ("Load Trimap"); the dialog opens in the folder last used for
    // that title. The filter is in the "Description(patterns)|patterns||"
    // form of the string table.
    std::function<QString(const QString& title, const QString& filter)> openFileName;
    // A file to save to (an existing one only after the user agreed to
    // replace it), or empty when cancelled; titled and placed likewise.
    std::function<QString(const QString& title, const QString& filter,
                          const QString& defaultSuffix, const QString& initialName)>
        saveFileName;
    // A colour as red, green, blue, or nothing when cancelled.
    std::function<std::optional<std::array<std::uint8_t, 3>>(std::array<std::uint8_t, 3> initial)>
        chooseColour;
    // The parameters dialog; true when the user accepted new values.
    std::function<bool(MattingParams& params)> editParameters;
    // The brush dialog on a width and a transparency; true when accepted.
    std::function<bool(int& width, int& transparency)> editBrush;
    // A message box with a text, an icon, details (may be empty) and the
    // buttons OK, or Yes/No(/Cancel) when `buttons` says so.
    std::function<MessageAnswer(const QString& text, MessageIcon icon, const QString& details,
                                int buttons)>
        message;
    // Text of a status-bar pane (1 size, 2 pixel read-out, 3 processing time).
    std::function<void(int pane, const QString& text)> setPaneText;

    enum Buttons { kOk = 0, kYesNo = 1, kYesNoCancel = 2 };

    // Calls that tolerate unset functions.
    QString askOpenFile(const QString& title, const QString& filter) const;
    QString askSaveFile(const QString& title, const QString& filter, const QString& suffix,
                        const QString& name) const;
    MessageAnswer show(const QString& text, MessageIcon icon, const QString& details = {},
                       int buttons = kOk) const;
    void pane(int index, const QString& text) const;
};

// The one set the documents and views use.
DocumentUi& documentUi();
