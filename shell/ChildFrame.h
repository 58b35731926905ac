#pragma once

#include <QMdiSubWindow>

class CQuillfenView;

// The frame of one document window inside the main frame: no sizing border
// (its size follows the image and the zoom). Asks its document before it
// closes the document's last window.
class CChildFrame : public QMdiSubWindow {
    Q_OBJECT

  public:
    // Takes the view as its widget.
    explicit CChildFrame(CQuillfenView* view, QWidget* parent = nullptr);

    CQuillfenView* view() const { return m_view; }
    // Closes the window once its document has agreed to close (the last
    // window then does not ask again).
    void closeAsked();

  signals:
    // The window closed; the document may go with its last window.
    void frameClosed(CChildFrame* frame);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    // True for a point of the sizing border (which does not resize here).
    bool onBorder(QPoint position) const;

    CQuillfenView* m_view;
    bool m_closeAsked = false;
};
