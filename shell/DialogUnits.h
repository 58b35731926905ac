#pragma once

#include <QRect>
#include <QWidget>

// Places child controls by dialog units: a quarter of the dialog font's
// average character width horizontally, an eighth of its height vertically.
class DialogUnits {
  public:
    explicit DialogUnits(const QWidget* dialog);
    // The rectangle of a control at (x, y) of w x h dialog units, in pixels.
    QRect rect(int x, int y, int w, int h) const;
    QSize size(int w, int h) const;

  private:
    double m_unitX;
    double m_unitY;
};
