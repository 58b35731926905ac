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
        if (next >= names.size()) break;
        const QString name = names[next++];
        if (name.isEmpty()) continue;
        QIcon icon;
        const struct {
            const char* suffix;
            QIcon::Mode mode;
        } looks[] = {{"", QIcon::Normal}, {"-hot", QIcon::Active}, {"-disabled", QIcon::Disabled}};
        for (const auto& look : looks) {
            const QPixmap image(QString(":/icons/%1%2.png").arg(name, look.suffix));
            if (image.isNull()) return false;
            icon.addPixmap(image, look.mode);
        }
        action->setIcon(icon);
    }
    return true;
}
