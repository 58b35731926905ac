#pragma once

#include <QFileDialog>
#include <QString>

#include <functional>

// The folder chooser: the toolkit's folder dialog (its own, not the desktop's,
// so that it has the line in which a folder can be typed), which checks the
// chosen folder before it closes: an invalid path is refused with a warning,
// a missing folder is created level by level when the user agrees.
class CPathDialog : public QFileDialog {
    Q_OBJECT

  public:
    // `caption` titles the window (none: the toolkit's), `title` is shown
    // above the folders, `initialFolder` is selected first (none: the current
    // directory).
    CPathDialog(const QString& caption, const QString& title, const QString& initialFolder,
                QWidget* parent = nullptr);

    // Runs the dialog: 1 when a folder was confirmed, -1 otherwise.
    int doModal();
    // The chosen folder.
    const QString& path() const { return m_path; }

    // The folder check the dialog runs before it closes: a valid path that
    // exists, or that the user agreed to create and that could be created.
    // The messages go through the documents' message seam.
    static bool checkFolder(const QString& path);

  public slots:
    void accept() override;

  private:
    QString m_path;
};

// "Set paths": the folders of a sequence, of its trimaps and of the output,
// and how a frame without a trimap gets one (optical flow, or temporal pixel
// difference with a colour threshold).
class CPathSltDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CPathSltDlg(QWidget* parent = nullptr);

    QString sequenceFolder;
    QString trimapFolder;
    QString outputFolder;
    int method = 0;           // 0 optical flow, 1 temporal pixel difference
    float threshold = 15.0f;  // levels, for the temporal difference

    // The edit of the threshold (id 1005) and the method buttons, for tests.
    class QLineEdit* thresholdEdit() const { return m_threshold; }
    class QRadioButton* methodButton(int index) const { return m_methods[index]; }

    // A folder chooser for a Browse button: its folder, or empty when
    // cancelled. Replaced by tests.
    static std::function<QString()> chooseFolder;

  public slots:
    void accept() override;

  private:
    void browse(QString& folder);
    void loadBoxes();

    class QLineEdit* m_edits[3];
    class QRadioButton* m_methods[2];
    class QLineEdit* m_threshold;
};
