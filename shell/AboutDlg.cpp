#include "shell/AboutDlg.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "shell/DialogUnits.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Quillfen");
    const DialogUnits du(this);
    setFixedSize(du.size(321, 177));
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(":/icons/quillfen.png").pixmap(32, 32));
    icon->setGeometry(du.rect(11, 10, 21, 20));
    auto* text = new QLabel("Quillfen v1.45", this);
    text->setGeometry(du.rect(40, 14, 200, 8));
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    ok->setGeometry(du.rect(264, 7, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
