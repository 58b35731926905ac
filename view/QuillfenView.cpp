#include "view/QuillfenView.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <QColorSpace>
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

// The zoom steps of Zoom in and Zoom out; below the smallest, halves.
constexpr float kZoomSteps[] = {0.25f, 0.5f, 1.0f, 2.0f, 3.0f, 4.0f};
constexpr float kMaxZoom = 4.0f;
constexpr float kMinZoom = 1.0f / 64.0f;
// Room left around a fitted picture in the window area.
constexpr int kFitMargin = 8;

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
        case ID_ZOOM_FIT:
            zoomTo(fitZoom(), viewport()->rect().center());
            return true;
        case ID_ZOOM_ACTUAL:
            zoomTo(1.0f, viewport()->rect().center());
            return true;
        default:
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
        case ID_ZOOM_FIT:
        case ID_ZOOM_ACTUAL:
            state.enabled = hasInput();
            return true;
        default:
            return m_document->onUpdateCommand(id, state);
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
    // The next step up or down; from a zoom between steps (a fitted one),
    // the nearest step that way.
    float next = m_zoom;
    if (in) {
        if (m_zoom >= kMaxZoom) return;
        for (const float step : kZoomSteps) {
            if (step > m_zoom) {
                next = step;
                break;
            }
        }
    } else {
        if (m_zoom <= kZoomSteps[0] && m_zoom <= fitZoom()) return;
        next = kZoomSteps[0];
        for (const float step : kZoomSteps)
            if (step < m_zoom) next = step;
        // Below the steps, only as far down as the whole picture needs.
        if (next >= m_zoom) next = std::max(m_zoom / 2.0f, fitZoom());
    }
    zoomTo(next, viewport()->rect().center());
}

float CQuillfenView::scale() const {
    return m_zoom / static_cast<float>(devicePixelRatioF());
}

float CQuillfenView::fitZoom() const {
    if (!hasInput()) return 1.0f;
    const CMattingEngine& engine = m_document->engine();
    QSize room = maximumViewportSize();
    // In a window area, the room the area leaves for the window's viewport.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        if (QMdiArea* area = frame->mdiArea()) {
            const QSize decoration = frame->size() - viewport()->size();
            room = area->viewport()->size() - decoration - QSize(2 * kFitMargin, 2 * kFitMargin);
        }
    }
    // In zoom units: at 100 % an image pixel is a device pixel.
    const float dpr = static_cast<float>(devicePixelRatioF());
    const float fit = std::min(room.width() * dpr / engine.width(),
                               room.height() * dpr / engine.height());
    return std::clamp(fit, kMinZoom, 1.0f);
}

void CQuillfenView::zoomTo(float zoom, QPoint anchor) {
    zoom = std::clamp(zoom, std::min(kMinZoom, fitZoom()), kMaxZoom);
    if (!hasInput() || zoom == m_zoom) return;
    // The image point under the anchor, before and after.
    const double ix = (anchor.x() + horizontalScrollBar()->value()) / static_cast<double>(scale());
    const double iy = (anchor.y() + verticalScrollBar()->value()) / static_cast<double>(scale());
    m_zoom = zoom;
    updateImageLayout();
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(ix * scale() - anchor.x())));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(iy * scale() - anchor.y())));
    emit statusChanged();
}

QPoint CQuillfenView::clientToImage(QPoint point, bool* inside) const {
    if (!hasInput()) {
        *inside = false;
        return {};
    }
    const double sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    const int ix = static_cast<int>((point.x() + sx) / scale());
    const int iy = static_cast<int>((point.y() + sy) / scale());
    const CMattingEngine& engine = m_document->engine();
    *inside = ix >= 0 && ix < engine.width() && iy >= 0 && iy < engine.height();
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
    // Colours in the photograph's own colour space are shown in the screen's
    // (taken as sRGB); the engine's bytes stay as they are.
    const std::vector<std::uint8_t>& profile = m_document->engine().inputProfile();
    if (m_displayImage.channels() == 3 && !profile.empty()) {
        const QColorSpace space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(profile.data()), static_cast<qsizetype>(profile.size())));
        if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
            // A format the conversion takes.
            m_displayPicture = m_displayPicture.convertToFormat(QImage::Format_RGB32);
            if (m_displayPicture.isNull()) throw std::bad_alloc();
            m_displayPicture.setColorSpace(space);
            m_displayPicture.convertToColorSpace(QColorSpace::SRgb);
        }
    }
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
    const int right = static_cast<int>(m_displayImage.cols * scale() - sx);
    const int bottom = static_cast<int>(m_displayImage.rows * scale() - sy);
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
    const int totalWidth = hasInput() ? static_cast<int>(engine.width() * scale()) : 100;
    const int totalHeight = hasInput() ? static_cast<int>(engine.height() * scale()) : 100;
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
    // hint) with its title bar and borders, within the area from where it
    // stands; a window that would be too narrow there moves left and up.
    updateGeometry();
    QSize size = frame->sizeHint();
    QMdiArea* area = frame->mdiArea();
    if (!area || !area->isVisible()) {
        frame->resize(size);
        return;
    }
    const QRect room = area->viewport()->rect();
    QPoint at = frame->pos();
    at.setX(std::clamp(at.x(), 0, std::max(0, room.width() - size.width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, room.height() - size.height())));
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Cut to the area, with room for the scroll bars that then appear.
    if (at.x() + size.width() > room.width()) {
        size.setWidth(room.width() - at.x());
        size.setHeight(std::min(room.height() - at.y(), size.height() + bar + 1));
    }
    if (at.y() + size.height() > room.height()) {
        size.setHeight(room.height() - at.y());
        size.setWidth(std::min(room.width() - at.x(), size.width() + bar + 1));
    }
    frame->setGeometry(QRect(at, size));
}

QSize CQuillfenView::sizeHint() const {
    if (!hasInput()) return {100, 100};
    const CMattingEngine& engine = m_document->engine();
    const int border = 2 * frameWidth();
    return {static_cast<int>(engine.width() * scale()) + border,
            static_cast<int>(engine.height() * scale()) + border};
}

void CQuillfenView::updateImageLayout() {
    if (!hasInput()) return;
    // A new picture larger than the area opens fitted.
    if (!m_laidOut) {
        m_laidOut = true;
        m_zoom = std::min(m_zoom, fitZoom());
    }
    updateScrollBars();
    fitParentFrame();
    updateScrollBars();
    viewport()->update();
    emit statusChanged();
}

int CQuillfenView::undoCount() const {
    return m_document->editor().levelCount();
}

cv::Mat CQuillfenView::currentMask() const {
    return m_document->editor().mask();
}

int CQuillfenView::brushKind() const {
    return m_document->brush();
}

int CQuillfenView::brushWidth() const {
    return m_document->brushWidth();
}

int CQuillfenView::brushTransparency() const {
    return m_document->brushTransparency();
}

bool CQuillfenView::floodFillArmed() const {
    return m_document->floodFillArmed();
}

bool CQuillfenView::placementMode() const {
    return m_document->placementMode();
}

QPoint CQuillfenView::placementOffset() const {
    const Placement& p = m_document->engine().placement();
    return {p.x, p.y};
}

float CQuillfenView::placementScale() const {
    return m_document->engine().placement().scale;
}

int CQuillfenView::strokeThickness() const {
    return std::max(1, static_cast<int>(m_document->brushWidth() / scale()));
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

void CQuillfenView::setBusy(bool busy) {
    if (busy)
        viewport()->setCursor(Qt::WaitCursor);
    else
        viewport()->unsetCursor();
    viewport()->update();  // the brush outline shows only when painting is possible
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
    m_readOut = QString::asprintf("(%d,%d):(%d,%d,%d)", p.x(), p.y(), r, g, b);
    emit statusChanged();
}
