#include "shell/ChildFrame.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QStyle>

#include "document/QuillfenDoc.h"
#include "view/QuillfenView.h"

CChildFrame::CChildFrame(CQuillfenView* view, QWidget* parent)
    : QMdiSubWindow(parent), m_view(view) {
    setWidget(view);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon::fromTheme("quillfen", QIcon(":/icons/quillfen.png")));
}

bool CChildFrame::onBorder(QPoint position) const {
    // Below the title bar, everything the frame itself receives is border.
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    return !isMaximized() && position.y() > titleBar;
}

void CChildFrame::mousePressEvent(QMouseEvent* event) {
    // The size follows the image and the zoom: the border does not resize.
    if (onBorder(event->position().toPoint())) {
        event->accept();
        return;
    }
    QMdiSubWindow::mousePressEvent(event);
}

void CChildFrame::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton && onBorder(event->position().toPoint())) {
        setCursor(Qt::ArrowCursor);
        event->accept();
        return;
    }
    QMdiSubWindow::mouseMoveEvent(event);
}

void CChildFrame::closeAsked() {
    m_closeAsked = true;
    close();
}

void CChildFrame::closeEvent(QCloseEvent* event) {
    CQuillfenDoc* document = m_view->document();
    // Closing the last window of a document closes the document.
    const bool last = document->viewCount() == 1;
    // A frame closed by the Close command or on exit has asked already.
    if (last && !m_closeAsked && !document->canClose()) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
    if (event->isAccepted()) emit frameClosed(this);
}
