#pragma once

#include <functional>

#include <QDialog>

#include "solver/MattingParams.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;

// The modal dialog that edits the five matting parameters of one document,
// and quality mode: a check box for the mode and a button that loads its
// preset into the boxes. The record is written only when OK finds every box
// valid.
class CParamDlg : public QDialog {
    Q_OBJECT

  public:
    // Slider position (0..10) to sensitivity.
    static float sliderSensitivity(int position);

    CParamDlg(MattingParams* target, QWidget* parent = nullptr);

    // How a validation message is shown (a message box; tests replace it).
    std::function<void(const QString& text)> showMessage;

    QLineEdit* edit(int id) const;  // 1004..1008
    QSlider* slider() const { return m_slider; }
    QCheckBox* qualityBox() const { return m_quality; }
    QPushButton* qualityPresetButton() const { return m_qualityPreset; }

  public slots:
    void accept() override;

    // What letting go of the slider does: the sensitivity from the slider's
    // table, and every box reloaded from the dialog's values.
    void sliderReleased();

    // Loads quality mode's preset into the boxes and ticks the mode.
    void loadQualityPreset();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The edit box (0..4) of a parameter.
    static int editOf(MattingParams::Field field);
    void loadBoxes();

    MattingParams* m_target;
    float m_sensitivity;
    int m_maxSamples, m_sampleInterval, m_bestPairs, m_maxIterations;
    QSlider* m_slider;
    QLineEdit* m_edits[5];  // 1004..1008
    QCheckBox* m_quality;
    QPushButton* m_qualityPreset;
};
