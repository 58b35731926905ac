/*
 * Forwards document dialog and status calls to the installed function objects, with a fallback for
 * each unset one: an empty file name, a default answer or nothing.
 */
#include "document/DocumentUi.h"

DocumentUi& documentUi() {
    // A function-local static, built on first call, so every caller shares this one set.
    static DocumentUi ui;
    return ui;
}

QString DocumentUi::askOpenFile(const QString& title, const QString& filter) const {
    return openFileName ? openFileName(title, filter) : QString();
}

QString DocumentUi::askSaveFile(const QString& title, const QString& filter,
                                const QString& suffix, const QString& name) const {
    return saveFileName ? saveFileName(title, filter, suffix, name) : QString();
}

MessageAnswer DocumentUi::show(const QString& text, MessageIcon icon, const QString& details,
                               int buttons) const {
    if (message) return message(text, icon, details, buttons);
    // Unset, a plain OK box answers Ok; any Yes/No box answers Cancel.
    return buttons == kOk ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

void DocumentUi::pane(int index, const QString& text) const {
    if (setPaneText) setPaneText(index, text);
}
