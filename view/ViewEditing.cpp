// The view's editing tools: trimap painting with four brushes, flood fill,
// the mask history with undo, clearing, placement of the foreground over
// the background, and the region of a partial run.
#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <opencv2/imgproc.hpp>

#include "document/DocumentUi.h"
#include "document/QuillfenDoc.h"
#include "resources/CommandIds.h"
#include "view/QuillfenView.h"

namespace {

// Per brush (0 foreground, 1 background, 2 unknown, 3 missing): its
// command, the mask code it paints and the colour of its live stroke.
struct Brush {
    // The command id that selects this brush in onEditCommand and that onUpdateEditCommand checks
    // against the current brush kind.
    int command;
    // Written into the mask under a finished stroke, and passed to the flood fill as its fill
    // value.
    std::uint8_t maskCode;
    // Used only for the pen of the live polyline in paintToolFeedback, never for the image itself.
    QColor liveColour;
};
// Indexed by m_brushKind, so the order must match the kinds 0 to 3 that the loops in both command
// handlers walk.
const Brush kBrushes[4] = {{ID_FG_BRUSH, MASK_FG, QColor(255, 0, 0)},
                           {ID_BG_BRUSH, MASK_BG, QColor(0, 0, 255)},
                           {ID_UNKNOWN_BRUSH, MASK_UNKNOWN, QColor(0, 255, 0)},
                           {ID_MISSING_BRUSH, MASK_MISSING, QColor(255, 0, 255)}};

// The single-precision value of 1.1: one enlarge or shrink step.
constexpr float kScaleStep = 1.1f;

}  // namespace

// Gates the brushes, flood fill, clearing and left-button gestures: there must be an input image
// and no running job.
bool CQuillfenView::editable() const {
    return hasInput() && !m_document->isBusy();
}

// m_brushWidth counts window pixels, so dividing by the zoom gives image pixels, truncated and
// kept at least 1; width 10 at zoom 4 gives 2, and at zoom 20 the 0.5 truncates to 0 and becomes
// 1.
int CQuillfenView::strokeThickness() const {
    return std::max(1, static_cast<int>(m_brushWidth / m_zoom));
}

// Brush commands only select the brush; ids not handled here return false so the caller can route
// them elsewhere.
bool CQuillfenView::onEditCommand(int id) {
    for (int kind = 0; kind < 4; ++kind) {
        if (id == kBrushes[kind].command) {
            m_brushKind = kind;
            return true;
        }
    }
    const CMattingEngine& engine = m_document->engine();
    switch (id) {
        case ID_BRUSH_PROPERTIES:
            // The brush dialog hook may be unset; the command counts as handled either way.
            if (documentUi().editBrush) documentUi().editBrush(m_brushWidth, m_brushTransparency);
            return true;
        case ID_FLOOD_FILL:
            // Each press flips the arming; a successful fill disarms it again.
            m_floodFillArmed = !m_floodFillArmed;
            return true;
        case ID_CLEAR_INPUT:
            clearInput();
            return true;
        case ID_EDIT_UNDO:
            undo();
            return true;
        case ID_MOVE_FOREGROUND:
            m_moveForeground = !m_moveForeground;
            // Placement works on the composite, so switching it on or off also shows that image.
            if (m_displayMode != kCompositeImage) showDisplayMode(kCompositeImage);
            return true;
        case ID_ENLARGE_FOREGROUND:
        case ID_SHRINK_FOREGROUND:
            // Without placement mode or an alpha image the command is swallowed with no effect.
            if (m_moveForeground && !engine.getImage(kAlphaImage).empty())
                scalePlacement(id == ID_ENLARGE_FOREGROUND);
            return true;
        default:
            return false;
    }
}

// Mirrors onEditCommand: each id handled there gets its enabled and checked state here.
bool CQuillfenView::onUpdateEditCommand(int id, CommandState& state) const {
    for (int kind = 0; kind < 4; ++kind) {
        if (id == kBrushes[kind].command) {
            state.enabled = editable();
            state.checked = m_brushKind == kind;
            return true;
        }
    }
    const CMattingEngine& engine = m_document->engine();
    // Placement needs both a foreground and an alpha image.
    const bool placeable =
        !engine.getImage(kForegroundImage).empty() && !engine.getImage(kAlphaImage).empty();
    switch (id) {
        case ID_BRUSH_PROPERTIES:
            state.enabled = hasInput();
            return true;
        case ID_FLOOD_FILL:
            state.enabled = editable();
            state.checked = m_floodFillArmed;
            return true;
        case ID_CLEAR_INPUT:
            // Clearing only makes sense once a trimap exists.
            state.enabled = editable() && !engine.getImage(kTrimapImage).empty();
            return true;
        case ID_EDIT_UNDO:
            // Undo stays enabled without an input image; undo() then returns early itself.
            state.enabled = !m_document->isBusy();
            return true;
        case ID_MOVE_FOREGROUND:
            state.enabled = placeable && !m_document->isBusy();
            state.checked = m_moveForeground;
            return true;
        case ID_ENLARGE_FOREGROUND:
        case ID_SHRINK_FOREGROUND:
            state.enabled = placeable && !m_document->isBusy();
            return true;
        default:
            return false;
    }
}

// Fits the history to the engine's size before pushing, so the new level matches the image; the
// returned mask is the new current level, which finishStroke and floodFill write into.
cv::Mat CQuillfenView::pushUndoLevel() {
    const CMattingEngine& engine = m_document->engine();
    CMaskHistory& history = m_document->maskHistory();
    history.fit(engine.m_width, engine.m_height);
    return history.push();
}

// Packs the current mask to one channel, rebuilds the trimap and the overlay from it at the
// brush's transparency, then marks the document modified and redraws; used where the whole mask
// may have changed (fill, undo, clear).
void CQuillfenView::applyCurrentMask() {
    const PackedBuffer mask = CImageBufferUtil::imageToBuffer(currentMask(), 1);
    CMattingEngine& engine = m_document->engine();
    engine.maskToTrimap(mask.data());
    engine.renderEditingOverlay(mask.data(), m_brushTransparency);
    m_document->markModified();
    refreshDisplay();
}

void CQuillfenView::finishStroke() {
    setCursor(Qt::WaitCursor);
    CMattingEngine& engine = m_document->engine();
    // The first stroke on a fresh input needs a trimap to paint into.
    if (engine.getImage(kTrimapImage).empty()) engine.createUnknownTrimap();
    cv::Mat mask = pushUndoLevel();
    // The stroke through the points mapped to the image (also those off it).
    std::vector<cv::Point> points;
    for (const QPoint& p : m_points) {
        bool inside = false;
        const QPoint q = clientToImage(p, &inside);
        points.emplace_back(q.x(), q.y());
    }
    // A rows-by-columns image the size of the engine's picture; polylines clips the parts of the
    // stroke that fall off it.
    cv::Mat stroke = cv::Mat::zeros(engine.m_height, engine.m_width, CV_8UC1);
    // An open polyline of value 255, as thick as strokeThickness in image pixels.
    cv::polylines(stroke, std::vector<std::vector<cv::Point>>{points}, false, cv::Scalar(255),
                  strokeThickness(), cv::LINE_8);
    const std::uint8_t code = kBrushes[m_brushKind].maskCode;
    // Only pixels under the stroke take the code, in the undo level and in the engine alike, so
    // the whole mask is not reconverted as applyCurrentMask would do.
    mask.setTo(code, stroke);
    engine.paintStroke(stroke, code, m_brushTransparency);
    m_points.clear();
    m_document->markModified();
    refreshDisplay();
    unsetCursor();
}

void CQuillfenView::floodFill(QPoint point) {
    bool inside = false;
    const QPoint seed = clientToImage(point, &inside);
    if (!inside) return;  // still armed
    setCursor(Qt::WaitCursor);
    cv::Mat mask = pushUndoLevel();
    const CMattingEngine& engine = m_document->engine();
    // Packs the new level, fills from the seed with the brush's code and unpacks into the same
    // Mat, so applyCurrentMask reads the filled mask.
    const PackedBuffer packed = CImageBufferUtil::imageToBuffer(mask, 1);
    const PackedBuffer filled =
        CImageBufferUtil::floodFillBuffer(packed.data(), engine.m_width, engine.m_height, seed.x(),
                                          seed.y(), kBrushes[m_brushKind].maskCode);
    CImageBufferUtil::bufferToImage(mask, filled.data(), 1);
    applyCurrentMask();
    m_floodFillArmed = false;  // each arming fills once
    unsetCursor();
}

void CQuillfenView::undo() {
    if (m_document->isBusy() || !hasInput()) return;
    const CMattingEngine& engine = m_document->engine();
    CMaskHistory& history = m_document->maskHistory();
    history.fit(engine.m_width, engine.m_height);
    // A false pop means nothing is left to undo, and the picture stays as it is.
    if (!history.pop()) return;
    applyCurrentMask();
}

void CQuillfenView::clearInput() {
    if (!editable()) return;
    // Any answer other than Yes leaves the mask and its history untouched.
    if (documentUi().show("Clear all user input! Are you sure?", MessageIcon::Question, {},
                          DocumentUi::kYesNo) != MessageAnswer::Yes)
        return;
    const CMattingEngine& engine = m_document->engine();
    // Resets the history to the engine's size; applyCurrentMask then carries the reset mask into
    // the trimap and overlay.
    m_document->maskHistory().reset(engine.m_width, engine.m_height);
    applyCurrentMask();
}

void CQuillfenView::finishPlacementDrag(QPoint point) {
    // Adds the window-pixel distance from press to release to the stored offset; pressing at
    // (100,50) and releasing at (130,40) moves it by (30,-10).
    m_fgOffsetX += point.x() - m_points.front().x();
    m_fgOffsetY += point.y() - m_points.front().y();
    m_points.clear();
    m_previewing = false;
    m_document->engine().composePlaced(m_fgOffsetX, m_fgOffsetY, m_fgScale);
    m_document->markModified();
    showDisplayMode(kCompositeImage);
}

void CQuillfenView::scalePlacement(bool enlarge) {
    // Multiplies or divides by 1.1: from 1.0, two enlarges give about 1.21, and one shrink after
    // one enlarge returns to about 1.0.
    m_fgScale = enlarge ? m_fgScale * kScaleStep : m_fgScale / kScaleStep;
    m_document->engine().composePlaced(m_fgOffsetX, m_fgOffsetY, m_fgScale);
    m_document->markModified();
    showDisplayMode(kCompositeImage);
}

void CQuillfenView::finishRegion(QPoint point) {
    bool inside = false;
    const QPoint second = clientToImage(point, &inside);
    // Until now the first corner held the press point in window coordinates; both corners become
    // image pixels here, in either order and possibly off the image, since `inside` is ignored.
    const QPoint first = clientToImage({m_regionX1, m_regionY1}, &inside);
    m_regionX1 = first.x();
    m_regionY1 = first.y();
    m_regionX2 = second.x();
    m_regionY2 = second.y();
    m_regionDragging = false;
    showDisplayMode(kEditingOverlayImage);
}

void CQuillfenView::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        // The region: no input image, no region.
        if (!hasInput() || m_document->isBusy()) return;
        // Both corners start at the press point in window coordinates; the band is drawn from them
        // while dragging.
        m_regionX1 = m_regionX2 = point.x();
        m_regionY1 = m_regionY2 = point.y();
        m_regionDragging = true;
        m_bandCorner = point;
        return;
    }
    if (event->button() != Qt::LeftButton || !editable()) return;
    if (m_moveForeground) {
        // A placement drag needs the alpha image; without it the press does nothing.
        if (m_document->engine().getImage(kAlphaImage).empty()) return;
        m_points = {point};
        // The preview places this box: the bounds at offset 0 and scale 1.
        m_foregroundBox = m_document->engine().foregroundBounds(0, 0, 1.0f);
        return;
    }
    // A negative brush kind means no brush is selected.
    if (m_brushKind < 0) return;
    if (m_floodFillArmed) {
        floodFill(point);
        return;
    }
    m_points = {point};
    // The picture changes when the stroke ends.
    m_displayMode = kEditingOverlayImage;
}

void CQuillfenView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        if (m_regionDragging) finishRegion(point);
        return;
    }
    // A release with no recorded press points ends nothing.
    if (event->button() != Qt::LeftButton || m_points.empty()) return;
    if (m_moveForeground)
        finishPlacementDrag(point);
    else if (m_brushKind >= 0)
        finishStroke();
}

void CQuillfenView::paintToolFeedback(QPainter& painter, const QRect& target) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (m_brushKind >= 0 && !m_points.empty() && !m_moveForeground) {
        // The stroke so far, on the window only, at the brush's window width.
        QPen pen(kBrushes[m_brushKind].liveColour, m_brushWidth, Qt::SolidLine, Qt::RoundCap,
                 Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawPolyline(m_points.data(), static_cast<int>(m_points.size()));
    }
    const QPen outline(QColor(255, 0, 0), 2);
    if (m_regionDragging) {
        painter.setPen(outline);
        const QPoint start(m_regionX1, m_regionY1);
        // The band's rectangle in window coordinates, closed by repeating the start corner.
        const QPoint corners[5] = {start, {start.x(), m_bandCorner.y()}, m_bandCorner,
                                   {m_bandCorner.x(), start.y()}, start};
        painter.drawPolyline(corners, 5);
    }
    if (m_previewing && !m_displayImage.empty()) {
        // Where the placed foreground will lie: the engine's placed bounds,
        // which truncation keeps monotonic, from the box of the unplaced one.
        PixelRect r = m_foregroundBox;
        if (r.left != -100) {
            // Scales a box coordinate by the placement scale, adds the offset and truncates toward
            // zero; left 10 at scale 1.21 with offset 5 gives 17.1, drawn at 17.
            auto place = [&](int v, int offset) { return static_cast<int>(v * static_cast<double>(m_fgScale) + offset); };
            r = {place(r.left, m_previewOffset.x()), place(r.top, m_previewOffset.y()),
                 place(r.right, m_previewOffset.x()), place(r.bottom, m_previewOffset.y())};
        }
        const double wd = m_displayImage.cols, hd = m_displayImage.rows;
        // Maps an image pixel proportionally into the target rectangle: with 400 columns shown 800
        // wide, x 17 lands 34 pixels right of the target's left edge.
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
