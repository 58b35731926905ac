/*
 * Sets up a toolbar with 24 by 24, icon-only buttons and gives its actions icons from the
 * resources. attachColourImages pairs the names with the non-separator actions in order. For each,
 * it builds one QIcon from the normal, hot and disabled PNGs, plus optional @2x files marked at
 * device pixel ratio 2.
 */
#include "shell/TrueColorToolBar.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>

CTrueColorToolBar::CTrueColorToolBar(const QString& title, QWidget* parent)
    : QToolBar(title, parent) {
    setIconSize(QSize(24, 24));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

bool CTrueColorToolBar::attachColourImages(const std::vector<QString>& names) {
    std::size_t next = 0;
    for (QAction* action : actions()) {
        if (action->isSeparator()) continue;
        // Actions beyond the last name keep their icons.
        if (next >= names.size()) break;
        const QString name = names[next++];
        if (name.isEmpty()) continue;
        QIcon icon;
        const struct {
            const char* suffix;
            QIcon::Mode mode;
        } looks[] = {{"", QIcon::Normal}, {"-hot", QIcon::Active}, {"-disabled", QIcon::Disabled}};
        for (const auto& look : looks) {
            const QString file = QString(":/icons/%1%2").arg(name, look.suffix);
            const QPixmap image(file + ".png");
            // A missing base image ends the call before this action's icon is set. Earlier actions
            // keep the icons already given.
            if (image.isNull()) return false;
            icon.addPixmap(image, look.mode);
            // Drawn twice the size for screens at 200 %, so they stay sharp there.
            const QPixmap doubled(file + "@2x.png");
            if (!doubled.isNull()) {
                QPixmap sharp = doubled;
                sharp.setDevicePixelRatio(2.0);
                icon.addPixmap(sharp, look.mode);
            }
        }
        action->setIcon(icon);
    }
    return true;
}
