/*
 * Two folder dialogs. CPathDialog is a folder-only file dialog whose accept runs checkFolder on
 * the selected path and closes only when it passes, keeping the result for path(). CPathSltDlg
 * holds three folders, a propagation method and a threshold in public members: loadBoxes shows
 * them, each Browse button fills its member through the replaceable chooseFolder (by default a
 * CPathDialog) and reloads, and accept copies the boxes back only when the threshold parses.
 */
#include "shell/PathDialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include "document/DocumentUi.h"
#include "engine/FolderPath.h"
#include "shell/DialogUnits.h"

CPathDialog::CPathDialog(const QString& caption, const QString& title,
                         const QString& initialFolder, QWidget* parent)
    : QFileDialog(parent, caption,
                  initialFolder.isEmpty() ? QDir::currentPath() : initialFolder) {
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    if (!title.isEmpty()) setLabelText(QFileDialog::LookIn, title);
}

int CPathDialog::doModal() {
    // Any result other than Accepted, a close by the window button included, gives -1.
    return exec() == QDialog::Accepted ? 1 : -1;
}

bool CPathDialog::checkFolder(const QString& path) {
    const DocumentUi& ui = documentUi();
    // The path helpers take std::string, so the path is converted to the local 8-bit file-name
    // encoding first.
    const std::string local = QFile::encodeName(path).toStdString();
    // Order matters: an invalid path is refused before any existence test, and creation is offered
    // only for a valid path that is not already a directory.
    if (!isValidFolderPath(local)) {
        ui.show(QString("The folder:\n\n%1\n\nis invalid. Please reenter.").arg(path), MessageIcon::Warning);
        return false;
    }
    // A path naming an existing file is not a directory, so it goes on to the create question.
    if (QFileInfo(path).isDir()) return true;
    // Any answer but Yes refuses the path.
    if (ui.show(QString("The folder:\n\n%1\n\ndoes not exist. Do you want the folder to be created?").arg(path),
                MessageIcon::Question, {}, DocumentUi::kYesNo) != MessageAnswer::Yes)
        return false;
    if (!createFolderLevels(local)) {
        ui.show(QString("The folder:\n\n%1\n\ncan not be created. Please double check.").arg(path),
                MessageIcon::Warning);
        return false;
    }
    return true;
}

void CPathDialog::accept() {
    // The folder typed, or the one selected.
    const QStringList chosen = selectedFiles();
    // With nothing selected, an empty path goes to checkFolder.
    const QString path = chosen.isEmpty() ? QString() : chosen.front();
    if (!checkFolder(path)) return;  // stays open
    // Set only once the check passes, so path() stays empty after a cancel.
    m_path = path;
    QFileDialog::accept();
}

// Default chooser: no caption, title or initial folder, so it opens at the current directory; a
// cancel gives an empty string.
std::function<QString()> CPathSltDlg::chooseFolder = [] {
    CPathDialog dialog({}, {}, {});
    return dialog.doModal() == 1 ? dialog.path() : QString();
};

CPathSltDlg::CPathSltDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Set paths");
    const DialogUnits du(this);
    setFixedSize(du.size(324, 193));
    const char* labels[3] = {"The folder that contains the original sequence:",
                             "The folder that contains trimaps:",
                             "The folder that contains the output sequence:"};
    // Pointers to the members, so each Browse button writes the member of its own row.
    QString* folders[3] = {&sequenceFolder, &trimapFolder, &outputFolder};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(labels[i], this);
        // Rows are 34 units apart: row i has its label at y 7+34i and its box and button at
        // 19+34i, e.g. row 2 at 75 and 87.
        label->setGeometry(du.rect(7, 7 + 34 * i, 250, 10));
        m_edits[i] = new QLineEdit(this);
        m_edits[i]->setObjectName(QString::number(1010 + 2 * i));
        m_edits[i]->setGeometry(du.rect(7, 19 + 34 * i, 250, 14));
        auto* button = new QPushButton("Browse", this);
        button->setObjectName(QString::number(1011 + 2 * i));
        button->setGeometry(du.rect(264, 19 + 34 * i, 50, 14));
        QString* folder = folders[i];
        connect(button, &QPushButton::clicked, this, [this, folder] { browse(*folder); });
    }
    m_methods[0] = new QRadioButton("Use optical flow for trimap propagation", this);
    m_methods[1] = new QRadioButton("Use temporal pixel difference for trimap propagation", this);
    for (int i = 0; i < 2; ++i) {
        m_methods[i]->setObjectName(QString::number(1017 + i));
        m_methods[i]->setGeometry(du.rect(7, 110 + 14 * i, 250, 12));
    }
    auto* thresholdLabel = new QLabel("Color threshold", this);
    thresholdLabel->setGeometry(du.rect(20, 142, 70, 10));
    m_threshold = new QLineEdit(this);
    m_threshold->setObjectName("1005");
    m_threshold->setGeometry(du.rect(95, 140, 40, 14));
    // The threshold serves the temporal difference only.
    connect(m_methods[0], &QRadioButton::clicked, this, [this] { m_threshold->setEnabled(false); });
    connect(m_methods[1], &QRadioButton::clicked, this, [this] { m_threshold->setEnabled(true); });
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    ok->setGeometry(du.rect(210, 172, 50, 14));
    connect(ok, &QPushButton::clicked, this, &CPathSltDlg::accept);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setGeometry(du.rect(264, 172, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &CPathSltDlg::reject);
    loadBoxes();
}

void CPathSltDlg::loadBoxes() {
    m_edits[0]->setText(sequenceFolder);
    m_edits[1]->setText(trimapFolder);
    m_edits[2]->setText(outputFolder);
    // Any method other than 1 shows optical flow checked.
    m_methods[method == 1 ? 1 : 0]->setChecked(true);
    m_threshold->setText(QString::number(threshold, 'g', 6));
    // Disabled for optical flow, matching what the method buttons' click handlers do.
    m_threshold->setEnabled(method == 1);
}

void CPathSltDlg::browse(QString& folder) {
    const QString chosen = chooseFolder ? chooseFolder() : QString();
    // An empty result, from a cancel or from having no chooser, keeps the folder.
    if (!chosen.isEmpty()) folder = chosen;
    // Typing not yet accepted is replaced by the members.
    loadBoxes();
}

void CPathSltDlg::accept() {
    // Only the threshold is checked; the folder boxes are copied as typed.
    bool ok = false;
    const float value = QLocale::c().toFloat(m_threshold->text().trimmed(), &ok);
    if (!ok) {
        QMessageBox::warning(this, windowTitle(), "Please enter a number.");
        m_threshold->setFocus();
        return;
    }
    // Members are written only after the threshold parses, so a refused OK leaves them all as they
    // were.
    sequenceFolder = m_edits[0]->text();
    trimapFolder = m_edits[1]->text();
    outputFolder = m_edits[2]->text();
    method = m_methods[1]->isChecked() ? 1 : 0;
    threshold = value;
    QDialog::accept();
}
