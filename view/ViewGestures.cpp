// The view's gestures: strokes with the brush, the armed flood fill, the
// placement drag of the foreground, the region of a partial run, panning and
// zooming with the wheel; and what they draw over the picture while they go
// on. What a gesture changes, the document does.
#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "document/QuillfenDoc.h"
#include "engine/EditCodes.h"
#include "view/QuillfenView.h"

namespace {

// The live stroke's colour: the brush's tint.
QColor liveColour(int brush) {
    const auto& tint = kEditCodes[static_cast<std::size_t>(brush)].tint;  // blue, green, red
    return QColor(tint[2], tint[1], tint[0]);
}

// One notch of the wheel with Ctrl zooms by this factor.
constexpr double kWheelZoomStep = 1.25;

}  // namespace

void CQuillfenView::finishStroke() {
    setCursor(Qt::WaitCursor);
    // The stroke through the points mapped to the image (also those off it).
    std::vector<cv::Point> points;
    for (const QPoint& p : m_points) {
        bool inside = false;
        const QPoint q = clientToImage(p, &inside);
        points.emplace_back(q.x(), q.y());
    }
    m_points.clear();
    m_document->paintStroke(points, strokeThickness());
    unsetCursor();
}

void CQuillfenView::finishPlacementDrag(QPoint point) {
    const QPoint start = m_points.front();
    m_points.clear();
    m_previewing = false;
    m_document->setCommandView(this);
    m_document->movePlacement(point.x() - start.x(), point.y() - start.y());
}

void CQuillfenView::finishRegion(QPoint point) {
    bool inside = false;
    const QPoint second = clientToImage(point, &inside);
    const QPoint first = clientToImage({m_regionX1, m_regionY1}, &inside);
    m_regionX1 = first.x();
    m_regionY1 = first.y();
    m_regionX2 = second.x();
    m_regionY2 = second.y();
    m_regionDragging = false;
    showDisplayMode(kEditingOverlayImage);
}

bool CQuillfenView::startPan(QMouseEvent* event) {
    const bool pan = event->button() == Qt::MiddleButton ||
                     (event->button() == Qt::LeftButton && m_spaceHeld);
    if (!pan || !hasInput()) return false;
    m_panFrom = event->position().toPoint();
    viewport()->setCursor(Qt::ClosedHandCursor);
    return true;
}

void CQuillfenView::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (startPan(event)) return;
    if (event->button() == Qt::RightButton) {
        // The region: no input image, no region.
        if (!hasInput() || m_document->isBusy()) return;
        m_regionX1 = m_regionX2 = point.x();
        m_regionY1 = m_regionY2 = point.y();
        m_regionDragging = true;
        m_bandCorner = point;
        return;
    }
    if (event->button() != Qt::LeftButton || !m_document->editable()) return;
    if (m_document->placementMode()) {
        if (m_document->engine().getImage(kAlphaImage).empty()) return;
        m_points = {point};
        // The preview places this box: the bounds at offset 0 and scale 1.
        m_foregroundBox = m_document->engine().foregroundBounds(0, 0, 1.0f);
        return;
    }
    if (m_document->brush() < 0) return;
    if (m_document->floodFillArmed()) {
        bool inside = false;
        const QPoint seed = clientToImage(point, &inside);
        if (!inside) return;  // still armed
        setCursor(Qt::WaitCursor);
        m_document->fillAt({seed.x(), seed.y()});
        unsetCursor();
        return;
    }
    m_points = {point};
    // The picture changes when the stroke ends.
    m_displayMode = kEditingOverlayImage;
}

void CQuillfenView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (m_panFrom && (event->button() == Qt::MiddleButton || event->button() == Qt::LeftButton)) {
        m_panFrom.reset();
        viewport()->setCursor(m_spaceHeld ? Qt::OpenHandCursor : Qt::ArrowCursor);
        if (m_document && m_document->isBusy()) viewport()->setCursor(Qt::WaitCursor);
        return;
    }
    if (event->button() == Qt::RightButton) {
        if (m_regionDragging) finishRegion(point);
        return;
    }
    if (event->button() != Qt::LeftButton || m_points.empty()) return;
    if (m_document->placementMode())
        finishPlacementDrag(point);
    else if (m_document->brush() >= 0)
        finishStroke();
}

void CQuillfenView::mouseMoveEvent(QMouseEvent* event) {
    if (!hasInput()) return;
    const QPoint point = event->position().toPoint();
    const Qt::MouseButtons buttons = event->buttons();
    m_cursor = point;
    if (m_panFrom) {
        const QPoint delta = point - *m_panFrom;
        m_panFrom = point;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
        return;
    }
    if (m_regionDragging) {
        // The band follows the cursor, over the image or not.
        m_bandCorner = point;
        viewport()->update();
        return;
    }
    if (m_document->placementMode() && !m_points.empty()) {
        if (buttons & Qt::LeftButton) {
            m_previewing = true;
            const QPoint offset = placementOffset();
            m_previewOffset = {offset.x() + point.x() - m_points.front().x(),
                               offset.y() + point.y() - m_points.front().y()};
            viewport()->update();
        } else {
            finishPlacementDrag(point);
        }
        return;
    }
    // The brush outline follows the cursor.
    if (m_document->brush() >= 0) viewport()->update();
    bool inside = false;
    clientToImage(point, &inside);
    if (!inside) return;
    readOutPixel(point);
    if (m_document->brush() < 0) return;
    if (buttons & Qt::LeftButton) {
        // Drawn live over the picture until the stroke ends.
        m_points.push_back(point);
    } else if (!m_points.empty()) {
        m_points.push_back(point);
        finishStroke();
    }
}

void CQuillfenView::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    m_cursor.reset();
    viewport()->update();
}

void CQuillfenView::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier) || !hasInput()) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // Ctrl with the wheel zooms about the cursor.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0.0) return;
    zoomTo(static_cast<float>(m_zoom * std::pow(kWheelZoomStep, notches)),
           event->position().toPoint());
    event->accept();
}

void CQuillfenView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        m_spaceHeld = true;
        if (!m_panFrom) viewport()->setCursor(Qt::OpenHandCursor);
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void CQuillfenView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        m_spaceHeld = false;
        if (!m_panFrom) viewport()->unsetCursor();
        if (m_document && m_document->isBusy()) viewport()->setCursor(Qt::WaitCursor);
        event->accept();
        return;
    }
    QAbstractScrollArea::keyReleaseEvent(event);
}

void CQuillfenView::paintToolFeedback(QPainter& painter, const QRect& target) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int brush = m_document->brush();
    const bool placing = m_document->placementMode();
    if (brush >= 0 && !m_points.empty() && !placing) {
        // The stroke so far, on the window only, at the width it will have.
        const int width = std::max(1, static_cast<int>(std::lround(strokeThickness() * scale())));
        QPen pen(liveColour(brush), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawPolyline(m_points.data(), static_cast<int>(m_points.size()));
    }
    if (brush >= 0 && !placing && m_cursor && m_document->editable() && !m_panFrom &&
        !m_spaceHeld && !m_document->floodFillArmed()) {
        // The brush's outline: the width a stroke will paint, at this zoom.
        const double diameter = strokeThickness() * static_cast<double>(scale());
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        for (const auto& [colour, width] : {std::pair{QColor(0, 0, 0), 3}, std::pair{QColor(255, 255, 255), 1}}) {
            painter.setPen(QPen(colour, width));
            painter.drawEllipse(QPointF(*m_cursor), diameter / 2.0, diameter / 2.0);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    const QPen outline(QColor(255, 0, 0), 2);
    if (m_regionDragging) {
        painter.setPen(outline);
        const QPoint start(m_regionX1, m_regionY1);
        const QPoint corners[5] = {start, {start.x(), m_bandCorner.y()}, m_bandCorner,
                                   {m_bandCorner.x(), start.y()}, start};
        painter.drawPolyline(corners, 5);
    }
    if (m_previewing && !m_displayImage.empty()) {
        // Where the placed foreground will lie: the engine's placed bounds,
        // which truncation keeps monotonic, from the box of the unplaced one.
        PixelRect r = m_foregroundBox;
        const float scale = placementScale();
        if (r.left != -100) {
            auto place = [&](int v, int offset) {
                const double at = v * static_cast<double>(scale) + offset;
                return static_cast<int>(std::clamp(at, -1e9, 1e9));
            };
            r = {place(r.left, m_previewOffset.x()), place(r.top, m_previewOffset.y()),
                 place(r.right, m_previewOffset.x()), place(r.bottom, m_previewOffset.y())};
        }
        const double wd = m_displayImage.cols, hd = m_displayImage.rows;
        auto toWindow = [&](int x, int y) {
            return QPoint(static_cast<int>(x * (target.width()) / wd + target.left()),
                          static_cast<int>(y * (target.height()) / hd + target.top()));
        };
        const QPoint corners[5] = {toWindow(r.left, r.top), toWindow(r.right, r.top),
                                   toWindow(r.right, r.bottom), toWindow(r.left, r.bottom),
                                   toWindow(r.left, r.top)};
        painter.setPen(outline);
        painter.drawPolyline(corners, 5);
    }
}
