#include "shell/ChildFrame.h"

#include <QCloseEvent>

#include "document/QuillfenDoc.h"
#include "view/QuillfenView.h"

CChildFrame::CChildFrame(CQuillfenView* view, QWidget* parent)
    : QMdiSubWindow(parent), m_view(view) {
    setWidget(view);
    setAttribute(Qt::WA_DeleteOnClose);
    // No sizing border: a plain frame with the title bar's buttons.
    setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setOption(QMdiSubWindow::RubberBandResize, false);
}

void CChildFrame::closeEvent(QCloseEvent* event) {
    CQuillfenDoc* document = m_view->document();
    // Closing the last window of a document closes the document.
    const bool last = document->viewCount() == 1;
    // A frame closed by the Close command or on exit has asked already.
    if (last && !property("closing").toBool() && !document->canClose()) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
    if (event->isAccepted()) emit frameClosed(this);
}
