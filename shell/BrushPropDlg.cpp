/*
 * Edits the brush width and the tint opacity on two sliders, with a label showing each value. Only
 * accept writes the values back through the caller's pointers, turning percent into 0..255, so
 * Cancel leaves them untouched. The pointed-to ints are read on construction and on each show, so
 * they must outlive the dialog. paintEvent draws a width wedge and a tint ramp above the sliders.
 */
#include "shell/BrushPropDlg.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>

#include "shell/DialogUnits.h"

CBrushPropDlg::CBrushPropDlg(int* width, int* transparency, QWidget* parent)
    : QDialog(parent), m_widthTarget(width), m_transparencyTarget(transparency) {
    setWindowTitle("Brush Properties");
    const DialogUnits du(this);
    setFixedSize(du.size(263, 153));
    auto* widthLabel = new QLabel("Brush width:", this);
    widthLabel->setGeometry(du.rect(16, 18, 41, 8));
    auto* transparencyLabel = new QLabel("Transparancy:", this);
    transparencyLabel->setGeometry(du.rect(14, 105, 48, 8));
    m_width = new QSlider(Qt::Horizontal, this);
    m_width->setObjectName("1007");
    m_width->setGeometry(du.rect(29, 61, 227, 15));
    m_transparency = new QSlider(Qt::Horizontal, this);
    m_transparency->setObjectName("1008");
    m_transparency->setGeometry(du.rect(72, 100, 182, 15));
    auto* ok = new QPushButton("OK", this);
    ok->setGeometry(du.rect(151, 132, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CBrushPropDlg::accept);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setGeometry(du.rect(205, 132, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &CBrushPropDlg::reject);
    // The values as numbers beside their sliders' labels.
    m_widthValue = new QLabel(this);
    m_widthValue->setObjectName("widthValue");
    m_widthValue->setGeometry(du.rect(60, 18, 40, 8));
    m_transparencyValue = new QLabel(this);
    m_transparencyValue->setObjectName("transparencyValue");
    m_transparencyValue->setGeometry(du.rect(14, 116, 48, 8));
    connect(m_width, &QSlider::valueChanged, this, &CBrushPropDlg::showValues);
    connect(m_transparency, &QSlider::valueChanged, this, &CBrushPropDlg::showValues);
    // Placed as on showing, so that the dialog also works unshown.
    m_width->setRange(4, 50);
    m_width->setValue(*m_widthTarget);
    // Each range is set before its value, because the slider's default 0..99 range would clamp a
    // value of 100 to 99. A stored 255 shows as 255*100/255 = 100; a stored 10 gives 3, which the
    // range raises to 5.
    m_transparency->setRange(5, 100);
    m_transparency->setValue(*m_transparencyTarget * 100 / 255);
    // Needed when neither setValue changed a value and so no valueChanged was emitted.
    showValues();
}

// Reads both targets again each time the dialog is shown, so a dialog object that is reused shows
// the caller's current values.
void CBrushPropDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_width->setRange(4, 50);
    m_width->setValue(*m_widthTarget);
    m_transparency->setRange(5, 100);
    m_transparency->setValue(*m_transparencyTarget * 100 / 255);
}

void CBrushPropDlg::showValues() {
    m_widthValue->setText(QString("%1 pixels").arg(m_width->value()));
    m_transparencyValue->setText(QString("%1 %").arg(m_transparency->value()));
}

// Integer division is used both ways: 100 percent writes 255 and 50 percent writes 127.
void CBrushPropDlg::accept() {
    *m_widthTarget = m_width->value();
    *m_transparencyTarget = m_transparency->value() * 255 / 100;
    QDialog::accept();
}

QColor CBrushPropDlg::rampColour(int x, int left, int w) {
    const float lo = 5 / 100.0f, hi = 100 / 100.0f;
    // Opacity rises linearly from 0.05 across the ramp. With w = 100 and x = left + 55: t = 0.5, a
    // = 0.525, and the colour is (112, 177, 169).
    const float t = static_cast<float>(x - left - 5) / static_cast<float>(w);
    const float a = (1 - t) * lo + t * hi;
    // The brush colour (0, 128, 128) with opacity a over the face (236, 233, 216).
    return QColor(static_cast<int>(0 * a + 236 * (1 - a)), static_cast<int>(128 * a + 233 * (1 - a)),
                  static_cast<int>(128 * a + 216 * (1 - a)));
}

void CBrushPropDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    // Width wedge above the width slider.
    const QRect s = m_width->geometry();
    const int maximum = m_width->maximum();
    QPainterPath wedge;
    // A right triangle whose base spans the slider minus 5 pixels at each end and whose height in
    // pixels equals the slider's maximum, 50.
    wedge.moveTo(s.left() + 5, s.top() - 5);
    wedge.lineTo(s.right() - 5, s.top() - 5);
    wedge.lineTo(s.right() - 5, s.top() - 5 - maximum);
    wedge.closeSubpath();
    painter.fillPath(wedge, QColor(0, 128, 128));
    // Tint ramp above the transparency slider.
    const QRect t = m_transparency->geometry();
    const int w = t.width();
    // Columns are 2 pixels wide, one every 2 pixels, and 15 rows tall, since the QPoint corners
    // are inclusive; each column is coloured for its own x.
    for (int x = t.left() + 5; x <= t.left() + w - 5; x += 2)
        painter.fillRect(QRect(QPoint(x, t.top() - 20), QPoint(x + 1, t.top() - 6)),
                         rampColour(x, t.left(), w));
}
