/*
 * Builds the fixed-size About box: the icon, the name-and-version label and the OK button are
 * placed in dialog units, so the layout scales with the dialog's font. OK is the default button,
 * so Enter closes the box through accept.
 */
#include "shell/AboutDlg.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "engine/Version.h"
#include "shell/DialogUnits.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Quillfen");
    const DialogUnits du(this);
    setFixedSize(du.size(321, 177));
    auto* icon = new QLabel(this);
    // Uses the desktop theme's icon if there is one, else the bundled resource.
    icon->setPixmap(QIcon::fromTheme("quillfen", QIcon(":/icons/quillfen.png")).pixmap(32, 32));
    icon->setGeometry(du.rect(11, 10, 21, 20));
    // The name and the version's first two parts ("Quillfen v1.45"), the
    // whole version in the tooltip.
    auto* text = new QLabel(
        QString("Quillfen v%1.%2").arg(kQuillfenVersionMajor).arg(kQuillfenVersionMinor), this);
    text->setToolTip(QString("Version %1").arg(kQuillfenVersion));
    text->setGeometry(du.rect(40, 14, 200, 8));
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    ok->setGeometry(du.rect(264, 7, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
