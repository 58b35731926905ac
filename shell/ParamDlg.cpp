/*
 * Edits one document's matting parameters in a fixed-size dialog: the constructor copies the
 * target record into working members, and loadBoxes writes those members into the five edit boxes.
 * The slider and the Quality Preset button change only the working members and then reload the
 * boxes. Nothing reaches the target until accept parses every box, builds a full record from a
 * copy of the target and has that record pass its own check, so Cancel leaves the target
 * untouched. Validation messages go through the replaceable showMessage, which the constructor
 * sets to a warning box.
 */
#include "shell/ParamDlg.h"

#include <cmath>

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>

#include "shell/DialogUnits.h"

namespace {

// Sensitivity by slider position 0..10; the steps are not even in value, e.g. position 3 gives
// 0.05 and position 8 gives 1.0.
constexpr float kSliderSensitivity[11] = {0.0f, 0.01f, 0.03f, 0.05f, 0.07f, 0.1f,
                                          0.3f, 0.5f,  1.0f,  3.0f,  5.0f};

// Reads in the C locale, so the decimal point is always '.', whatever the user's locale; blanks
// around the text are dropped, and on failure value keeps what it held.
bool parseFloat(const QString& text, float& value) {
    bool ok = false;
    const float v = QLocale::c().toFloat(text.trimmed(), &ok);
    // Not-a-number and infinities are not numbers a run can use.
    if (!ok || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// Same rules as parseFloat, for an int; a fraction such as "2.5" fails.
bool parseInt(const QString& text, int& value) {
    bool ok = false;
    const int v = QLocale::c().toInt(text.trimmed(), &ok);
    if (!ok) return false;
    value = v;
    return true;
}

}  // namespace

float CParamDlg::sliderSensitivity(int position) {
    // Out-of-range positions take the nearest end: -2 gives 0.0 and 14 gives 5.0.
    return kSliderSensitivity[std::clamp(position, 0, 10)];
}

// Working copies, so editing never touches the target until OK succeeds.
CParamDlg::CParamDlg(MattingParams* target, QWidget* parent)
    : QDialog(parent),
      m_target(target),
      m_sensitivity(target->sensitivity),
      m_maxSamples(target->maxSamples),
      m_sampleInterval(target->sampleInterval),
      m_bestPairs(target->bestPairs),
      m_maxIterations(target->maxIterations) {
    setWindowTitle("Setting Parameters");
    const DialogUnits du(this);
    setFixedSize(du.size(335, 206));
    showMessage = [this](const QString& text) {
        QMessageBox::warning(this, windowTitle(), text);
    };

    auto label = [&](const char* text, int x, int y, int w, int h) {
        auto* l = new QLabel(text, this);
        l->setGeometry(du.rect(x, y, w, h));
        return l;
    };
    // The labels before the edit boxes end short of them, right-aligned.
    auto boxLabel = [&](const char* text, int y) {
        // x 40 plus width 147 ends at 187, just short of the edit boxes at x 191.
        label(text, 40, y, 147, 11)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    };
    auto group = [&](const char* text, int x, int y, int w, int h) {
        auto* g = new QGroupBox(text, this);
        g->setGeometry(du.rect(x, y, w, h));
        // Keeps each frame at the bottom of the stacking order, behind the labels and controls
        // inside it.
        g->lower();
    };
    group("Major Parameters", 7, 7, 321, 94);
    group("Minor Parameters", 7, 101, 321, 78);
    label("Sensitivity:", 25, 25, 59, 11);
    label("Sharper Matte", 31, 72, 59, 11);
    label("Smoother Matte", 255, 71, 59, 11);
    label("Typical values are between [.01,.5]", 170, 41, 135, 11);
    boxLabel("Maximum sampling number:", 114);
    boxLabel("Sampling interval:", 130);
    boxLabel("Choosed best sample pairs:", 146);
    boxLabel("Maximum iteration:", 162);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName("1003");
    m_slider->setGeometry(du.rect(45, 51, 240, 15));
    m_slider->setTickPosition(QSlider::TicksBelow);
    // Letting go of the mouse after a drag or a click on the slider.
    m_slider->installEventFilter(this);

    // Box 0 is the sensitivity beside its label; boxes 1..4 are the minor parameters, 16 units
    // apart, one unit above the rows that boxLabel places.
    const int editPlaces[5][2] = {{123, 38}, {191, 113}, {191, 129}, {191, 145}, {191, 161}};
    for (int i = 0; i < 5; ++i) {
        m_edits[i] = new QLineEdit(this);
        m_edits[i]->setObjectName(QString::number(1004 + i));
        m_edits[i]->setGeometry(du.rect(editPlaces[i][0], editPlaces[i][1], 40, 14));
    }

    m_quality = new QCheckBox("Quality mode", this);
    m_quality->setObjectName("quality");
    m_quality->setToolTip("A closer-following matte at some extra time");
    m_quality->setGeometry(du.rect(12, 185, 64, 12));
    m_quality->setChecked(target->quality);
    m_qualityPreset = new QPushButton("Quality Preset", this);
    m_qualityPreset->setObjectName("qualityPreset");
    m_qualityPreset->setToolTip("Quality mode with its sensitivity, sampling and iterations");
    m_qualityPreset->setGeometry(du.rect(80, 184, 64, 14));
    connect(m_qualityPreset, &QPushButton::clicked, this, &CParamDlg::loadQualityPreset);

    auto* ok = new QPushButton("OK", this);
    ok->setGeometry(du.rect(225, 184, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CParamDlg::accept);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setGeometry(du.rect(278, 184, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &CParamDlg::reject);
    loadBoxes();
}

QLineEdit* CParamDlg::edit(int id) const {
    // Ids outside 1004..1008 give nullptr; 1006, for instance, gives the sampling-interval box.
    return id >= 1004 && id <= 1008 ? m_edits[id - 1004] : nullptr;
}

void CParamDlg::loadBoxes() {
    // The sensitivity shows at most six significant digits, e.g. 0.05 as "0.05".
    m_edits[0]->setText(QString::number(m_sensitivity, 'g', 6));
    m_edits[1]->setText(QString::number(m_maxSamples));
    m_edits[2]->setText(QString::number(m_sampleInterval));
    m_edits[3]->setText(QString::number(m_bestPairs));
    m_edits[4]->setText(QString::number(m_maxIterations));
}

void CParamDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The slider always starts at 0.05, whatever the sensitivity.
    m_slider->setRange(0, 10);
    // Runs on every show, so reopening the dialog resets the slider too; the sensitivity box
    // changes only once the slider is released.
    m_slider->setValue(3);
}

bool CParamDlg::eventFilter(QObject* watched, QEvent* event) {
    // Nothing is consumed: the base result is returned, so the slider still handles the release
    // itself.
    const bool handled = QDialog::eventFilter(watched, event);
    // Queuing the call lets the slider finish with the release before its value is read, so a
    // click that steps the handle is counted.
    if (watched == m_slider && event->type() == QEvent::MouseButtonRelease) {
        // After the slider has taken the release and moved.
        QMetaObject::invokeMethod(this, &CParamDlg::sliderReleased, Qt::QueuedConnection);
    }
    return handled;
}

void CParamDlg::sliderReleased() {
    // Only the sensitivity changes, but every box is rewritten, so typing not yet accepted in any
    // box is lost.
    m_sensitivity = sliderSensitivity(m_slider->value());
    loadBoxes();
}

void CParamDlg::loadQualityPreset() {
    // Working values only; the target is written by accept if OK passes.
    const MattingParams preset = MattingParams::qualityPreset();
    m_sensitivity = preset.sensitivity;
    m_maxSamples = preset.maxSamples;
    m_sampleInterval = preset.sampleInterval;
    m_bestPairs = preset.bestPairs;
    m_maxIterations = preset.maxIterations;
    loadBoxes();
    m_quality->setChecked(true);
}

void CParamDlg::accept() {
    // Boxes are checked in order, sensitivity first; the first bad one takes the focus and the
    // dialog stays open.
    float sensitivity = 0.0f;
    int values[4] = {};
    if (!parseFloat(m_edits[0]->text(), sensitivity)) {
        showMessage("Please enter a number.");
        m_edits[0]->setFocus();
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (!parseInt(m_edits[i + 1]->text(), values[i])) {
            showMessage("Please enter an integer.");
            m_edits[i + 1]->setFocus();
            return;
        }
    }
    // Starting from the target keeps the fields this dialog does not edit.
    MattingParams params = *m_target;
    params.sensitivity = sensitivity;
    params.maxSamples = values[0];
    params.sampleInterval = values[1];
    params.bestPairs = values[2];
    params.maxIterations = values[3];
    params.quality = m_quality->isChecked();
    // The ranges are the engine's: what this dialog accepts, a run can use.
    if (const auto problem = params.problem()) {
        // Neither the target nor the working values change when the record is refused.
        showMessage(problem->message);
        m_edits[editOf(problem->field)]->setFocus();
        return;
    }
    // The working values follow the accepted ones, matching the target written next.
    m_sensitivity = sensitivity;
    m_maxSamples = values[0];
    m_sampleInterval = values[1];
    m_bestPairs = values[2];
    m_maxIterations = values[3];
    *m_target = params;
    QDialog::accept();
}

int CParamDlg::editOf(MattingParams::Field field) {
    switch (field) {
        case MattingParams::Field::Sensitivity:
            return 0;
        case MattingParams::Field::MaxSamples:
            return 1;
        case MattingParams::Field::SampleInterval:
            return 2;
        case MattingParams::Field::BestPairs:
            return 3;
        case MattingParams::Field::MaxIterations:
            return 4;
    }
    // A value outside the five cases falls back to box 0, the sensitivity.
    return 0;
}
