/*
 * Converts dialog-unit layouts to pixels using the widget's font as it is at construction, so a
 * later font change needs a new DialogUnits.
 */
#include "shell/DialogUnits.h"

#include <QFontMetricsF>

DialogUnits::DialogUnits(const QWidget* dialog) {
    const QFontMetricsF metrics(dialog->font());
    const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Averages the advances of the 52 letters. An average of 7 px gives 1.75 px per unit, so x =
    // 40 becomes 70 px after truncation.
    m_unitX = metrics.horizontalAdvance(letters) / letters.size() / 4.0;
    m_unitY = metrics.height() / 8.0;
}

QRect DialogUnits::rect(int x, int y, int w, int h) const {
    return {static_cast<int>(x * m_unitX), static_cast<int>(y * m_unitY),
            static_cast<int>(w * m_unitX), static_cast<int>(h * m_unitY)};
}

QSize DialogUnits::size(int w, int h) const {
    return {static_cast<int>(w * m_unitX), static_cast<int>(h * m_unitY)};
}
