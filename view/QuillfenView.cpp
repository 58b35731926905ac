#include "view/QuillfenView.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <opencv2/imgproc.hpp>

#include "document/DocumentUi.h"
#include "document/QuillfenDoc.h"
#include "imageio/OutOfMemory.h"
#include "resources/CommandIds.h"

namespace {

// Display modes and their commands, in mode order.
constexpr std::array<int, 6> kModeCommands = {ID_VIEW_ORIGINAL, ID_VIEW_BACKGROUND, ID_VIEW_TRIMAP,
                                              ID_VIEW_ALPHA,    ID_VIEW_COMPOSITE,  ID_VIEW_EDITING};

int modeOfCommand(int id) {
    const auto it = std::find(kModeCommands.begin(), kModeCommands.end(), id);
    return it == kModeCommands.end() ? -1 : static_cast<int>(it - kModeCommands.begin());
}

}  // namespace

CQuillfenView::CQuillfenView(CQuillfenDoc* document, QWidget* parent)
    : QAbstractScrollArea(parent), m_document(document) {
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    m_document->addView(this);
}

CQuillfenView::~CQuillfenView() {
    if (m_document) m_document->removeView(this);
}

bool CQuillfenView::hasInput() const {
    // A view whose document has closed shows nothing and edits nothing.
    return m_document && !m_document->engine().getImage(kInputImage).empty();
}

cv::Mat CQuillfenView::engineImage(int kind) const {
    return m_document->engine().getImage(kind);
}

bool CQuillfenView::onCommand(int id) {
    if (const int mode = modeOfCommand(id); mode >= 0) {
        showDisplayMode(mode);
        return true;
    }
    switch (id) {
        case ID_VIEW_NEXT:
            nextDisplayMode();
            return true;
        case ID_ZOOM_IN:
        case ID_ZOOM_OUT:
            zoomBy(id == ID_ZOOM_IN);
            return true;
        default:
            if (onEditCommand(id)) return true;
            m_document->setCommandView(this);
            return m_document->onCommand(id);
    }
}

bool CQuillfenView::onUpdateCommand(int id, CommandState& state) const {
    if (const int mode = modeOfCommand(id); mode >= 0) {
        state.enabled = !engineImage(mode).empty();
        state.checked = m_displayMode == mode;
        return true;
    }
    switch (id) {
        case ID_VIEW_NEXT:
        case ID_ZOOM_IN:
        case ID_ZOOM_OUT:
            state.enabled = hasInput();
            return true;
        default:
            return onUpdateEditCommand(id, state) || m_document->onUpdateCommand(id, state);
    }
}

void CQuillfenView::showDisplayMode(int mode) {
    m_displayMode = mode;
    refreshDisplay();
}

void CQuillfenView::refreshDisplay() {
    m_refreshDisplay = true;
    viewport()->update();
}

void CQuillfenView::nextDisplayMode() {
    int next = 0;
    for (int mode = m_displayMode + 1; mode <= kEditingOverlayImage; ++mode) {
        if (!engineImage(mode).empty()) {
            next = mode;
            break;
        }
    }
    showDisplayMode(next);
}

void CQuillfenView::zoomBy(bool in) {
    if (in) {
        if (m_zoom >= 4.0f) return;
        m_zoom = m_zoom < 1.0f ? m_zoom * 2.0f : m_zoom + 1.0f;
    } else {
        if (m_zoom <= 0.25f) return;
        m_zoom = m_zoom > 1.0f ? m_zoom - 1.0f : m_zoom / 2.0f;
    }
    updateImageLayout();
}

QPoint CQuillfenView::clientToImage(QPoint point, bool* inside) const {
    if (!hasInput()) {
        *inside = false;
        return {};
    }
    const double sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    const int ix = static_cast<int>((point.x() + sx) / m_zoom);
    const int iy = static_cast<int>((point.y() + sy) / m_zoom);
    const CMattingEngine& engine = m_document->engine();
    *inside = ix >= 0 && ix < engine.m_width && iy >= 0 && iy < engine.m_height;
    return {ix, iy};
}

void CQuillfenView::rebuildDisplayImage(const cv::Mat& image) {
    m_displayImage = image;
    // Painting wants red, green, blue: the conversion is for the screen only.
    if (m_displayImage.channels() == 3) {
        m_displayPicture = QImage(m_displayImage.data, m_displayImage.cols, m_displayImage.rows,
                                  static_cast<qsizetype>(m_displayImage.step),
                                  QImage::Format_BGR888)
                               .copy();
    } else {
        m_displayPicture = QImage(m_displayImage.data, m_displayImage.cols, m_displayImage.rows,
                                  static_cast<qsizetype>(m_displayImage.step),
                                  QImage::Format_Grayscale8)
                               .copy();
    }
    // The toolkit reports a copy it could not allocate as a null image.
    if (m_displayPicture.isNull()) throw std::bad_alloc();
}

cv::Mat CQuillfenView::copyDisplayImage() const {
    return m_displayImage.clone();
}

void CQuillfenView::refreshDisplayCopy() {
    const cv::Mat image = engineImage(m_displayMode);
    if (image.empty()) return;
    // The engine never changes a stored image in place, so the display shares
    // its pixels; only the region, drawn into the display image itself in the
    // editing mode (so that a saved view holds it too), needs a copy.
    if (m_displayMode == kEditingOverlayImage && m_regionX1 >= 0 && !m_regionDragging) {
        cv::Mat marked = image.clone();
        cv::rectangle(marked, cv::Point(m_regionX1, m_regionY1), cv::Point(m_regionX2, m_regionY2),
                      cv::Scalar(64, 128, 255), 2);
        rebuildDisplayImage(marked);
    } else {
        rebuildDisplayImage(image);
    }
}

void CQuillfenView::paintEvent(QPaintEvent*) {
    if (!m_document) return;
    if (m_refreshDisplay) {
        m_refreshDisplay = false;
        try {
            refreshDisplayCopy();
        } catch (const std::exception& e) {
            if (!isOutOfMemory(e)) throw;
            // Nothing is drawn rather than something stale; the message waits
            // until painting is over.
            m_displayImage.release();
            m_displayPicture = QImage();
            QMetaObject::invokeMethod(
                this,
                [] {
                    documentUi().show("Not enough memory to show the picture.",
                                      MessageIcon::Error);
                },
                Qt::QueuedConnection);
        }
    }
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), QColor(128, 128, 128));
    if (m_displayImage.empty()) return;
    const int sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    const int right = static_cast<int>(m_displayImage.cols * m_zoom - sx);
    const int bottom = static_cast<int>(m_displayImage.rows * m_zoom - sy);
    const QRect target(QPoint(-sx, -sy), QSize(right + sx, bottom + sy));
    // Magnified pixels stay sharp edged; reduced pictures are smoothed.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom < 1.0f);
    painter.drawImage(target, m_displayPicture);
    paintToolFeedback(painter, target);
}

void CQuillfenView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void CQuillfenView::scrollContentsBy(int, int) {
    viewport()->update();
}

bool CQuillfenView::focusNextPrevChild(bool) {
    // Tab is the "Next" key here, not a focus move.
    return false;
}

void CQuillfenView::updateScrollBars() {
    const CMattingEngine& engine = m_document->engine();
    const int totalWidth = hasInput() ? static_cast<int>(engine.m_width * m_zoom) : 100;
    const int totalHeight = hasInput() ? static_cast<int>(engine.m_height * m_zoom) : 100;
    // A picture that fits the area without scroll bars needs none.
    const QSize room = maximumViewportSize();
    const bool fits = totalWidth <= room.width() && totalHeight <= room.height();
    const QSize page = fits ? room : viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, totalWidth - page.width()));
    horizontalScrollBar()->setPageStep(page.width());
    verticalScrollBar()->setRange(0, std::max(0, totalHeight - page.height()));
    verticalScrollBar()->setPageStep(page.height());
}

void CQuillfenView::fitParentFrame() {
    auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (!frame) return;
    // The frame takes the size that shows the whole picture (the view's size
    // hint) with its title bar and borders.
    updateGeometry();
    frame->resize(frame->sizeHint());
    QMdiArea* area = frame->mdiArea();
    if (!area || !area->isVisible()) return;
    QRect r = frame->geometry();
    const QRect c = area->viewport()->rect();
    const int arrow = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    bool clamped = false;
    if (c.right() < r.right()) {
        r.setRight(c.right());
        r.setBottom(r.bottom() + arrow + 1);
        clamped = true;
    }
    if (c.bottom() < r.bottom()) {
        r.setBottom(c.bottom());
        r.setRight(std::min(c.right(), r.right() + arrow + 1));
        clamped = true;
    }
    if (clamped) frame->setGeometry(r);
}

QSize CQuillfenView::sizeHint() const {
    if (!hasInput()) return {100, 100};
    const CMattingEngine& engine = m_document->engine();
    const int border = 2 * frameWidth();
    return {static_cast<int>(engine.m_width * m_zoom) + border,
            static_cast<int>(engine.m_height * m_zoom) + border};
}

void CQuillfenView::updateImageLayout() {
    if (!hasInput()) return;
    updateScrollBars();
    fitParentFrame();
    updateScrollBars();
    viewport()->update();
    const CMattingEngine& engine = m_document->engine();
    documentUi().pane(1, QString::asprintf("W=%d,H=%d", engine.m_width, engine.m_height));
    // A history of another image's size is never used.
    m_document->maskHistory().fit(engine.m_width, engine.m_height);
}

int CQuillfenView::undoCount() const {
    return m_document->maskHistory().count();
}

cv::Mat CQuillfenView::currentMask() const {
    return m_document->maskHistory().current();
}

void CQuillfenView::resetMaskFromTrimap() {
    const cv::Mat trimap = engineImage(kTrimapImage);
    if (trimap.empty()) return;
    m_document->maskHistory().resetFromTrimap(trimap);
    const PackedBuffer mask = CImageBufferUtil::imageToBuffer(currentMask(), 1);
    m_document->engine().renderEditingOverlay(mask.data(), m_brushTransparency);
}

void CQuillfenView::loadMaskFromTrimap(const cv::Mat& trimap) {
    if (!trimap.empty()) m_document->maskHistory().loadTrimap(trimap);
}

std::optional<PixelRect> CQuillfenView::region() const {
    if (m_regionX1 < 0 || m_regionDragging) return std::nullopt;
    return PixelRect{m_regionX1, m_regionY1, m_regionX2, m_regionY2};
}

void CQuillfenView::clearRegion() {
    if (m_regionDragging) return;
    m_regionX1 = -1;
    if (m_displayMode == kEditingOverlayImage) refreshDisplay();
}

void CQuillfenView::resetPlacement() {
    m_fgOffsetX = 0;
    m_fgOffsetY = 0;
    m_fgScale = 1.0f;
}

void CQuillfenView::setBusy(bool busy) {
    if (busy)
        viewport()->setCursor(Qt::WaitCursor);
    else
        viewport()->unsetCursor();
}

void CQuillfenView::mouseMoveEvent(QMouseEvent* event) {
    if (!hasInput()) return;
    const QPoint point = event->position().toPoint();
    const Qt::MouseButtons buttons = event->buttons();
    if (m_regionDragging) {
        // The band follows the cursor, over the image or not.
        m_bandCorner = point;
        viewport()->update();
        return;
    }
    if (m_moveForeground && !m_points.empty()) {
        if (buttons & Qt::LeftButton) {
            m_previewing = true;
            m_previewOffset = {m_fgOffsetX + point.x() - m_points.front().x(),
                               m_fgOffsetY + point.y() - m_points.front().y()};
            viewport()->update();
        } else {
            finishPlacementDrag(point);
        }
        return;
    }
    bool inside = false;
    clientToImage(point, &inside);
    if (!inside) return;
    readOutPixel(point);
    if (m_brushKind < 0) return;
    if (buttons & Qt::LeftButton) {
        // Drawn live over the picture until the stroke ends.
        m_points.push_back(point);
        viewport()->update();
    } else if (!m_points.empty()) {
        m_points.push_back(point);
        finishStroke();
    }
}

void CQuillfenView::readOutPixel(QPoint point) {
    bool inside = false;
    const QPoint p = clientToImage(point, &inside);
    if (!inside) return;
    const cv::Mat image = engineImage(m_displayMode);
    if (image.empty()) return;
    const std::uint8_t* px = image.ptr<std::uint8_t>(p.y()) + image.channels() * p.x();
    const int r = image.channels() == 3 ? px[2] : px[0];
    const int g = image.channels() == 3 ? px[1] : px[0];
    const int b = px[0];
    documentUi().pane(2, QString::asprintf("(%d,%d):(%d,%d,%d)", p.x(), p.y(), r, g, b));
}
