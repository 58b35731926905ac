#pragma once

#include <QDialog>

class QLabel;
class QSlider;

// The modal dialog that sets the brush width (window pixels, 4..50) and the
// opacity of its tint (0..255, shown as 5..100 percent). The two values are
// written back only on OK.
class CBrushPropDlg : public QDialog {
    Q_OBJECT

  public:
    CBrushPropDlg(int* width, int* transparency, QWidget* parent = nullptr);

    QSlider* widthSlider() const { return m_width; }
    QSlider* transparencySlider() const { return m_transparency; }

    // The colour of the tint ramp's column at x (dialog pixels) for a
    // transparency slider whose left edge is `left` and width `w`.
    static QColor rampColour(int x, int left, int w);

  public slots:
    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // The sliders' values as numbers.
    void showValues();

    int* m_widthTarget;
    int* m_transparencyTarget;
    QSlider* m_width;
    QSlider* m_transparency;
    QLabel* m_widthValue;
    QLabel* m_transparencyValue;
};
