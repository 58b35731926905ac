#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QPointer>

#include <opencv2/core.hpp>

#include "document/CommandTarget.h"
#include "document/DocumentView.h"

class CQuillfenDoc;

// The window that shows one document: one of the engine's images at a time
// (the display mode), scrolled, zoomed and panned, with the pixel under the
// cursor read out. It turns gestures into the document's operations (a
// stroke, a fill, a placement drag) and draws what a gesture is doing: the
// live stroke, the brush's outline, the region band and the placement
// preview. The engine keeps the images; the view shares the one it shows.
class CQuillfenView : public QAbstractScrollArea, public DocumentView, public CommandTarget {
    Q_OBJECT

  public:
    explicit CQuillfenView(CQuillfenDoc* document, QWidget* parent = nullptr);
    ~CQuillfenView() override;

    CQuillfenDoc* document() const { return m_document; }

    // DocumentView
    void updateImageLayout() override;
    cv::Mat copyDisplayImage() const override;
    void showDisplayMode(int mode) override;
    void refreshDisplay() override;
    std::optional<PixelRect> region() const override;
    void clearRegion() override;
    void setBusy(bool busy) override;

    // CommandTarget: display modes, Next, zoom; then the document's commands.
    bool onCommand(int id) override;
    bool onUpdateCommand(int id, CommandState& state) const override;

    // Window point to image pixel: trunc((point + scroll) / scale); `inside`
    // tells whether it lies on the image (false without an input image).
    QPoint clientToImage(QPoint point, bool* inside) const;

    int displayMode() const { return m_displayMode; }
    float zoom() const { return m_zoom; }
    // Sets the zoom (clamped to the view's range), keeping the image point
    // under `anchor` (a window point) where it is.
    void zoomTo(float zoom, QPoint anchor);
    // Window (logical) pixels per image pixel: the zoom counts device pixels,
    // so that at 100 % an image pixel is a screen pixel on any display.
    float scale() const;
    // The zoom that shows the whole picture in the window (at most 1).
    float fitZoom() const;
    // The document's editing tools, as this window shows them.
    int brushKind() const;
    int brushWidth() const;
    int brushTransparency() const;
    bool floodFillArmed() const;
    bool placementMode() const;
    QPoint placementOffset() const;
    float placementScale() const;
    // The stored region corners as they are (first corner x < 0: none).
    PixelRect regionCorners() const { return {m_regionX1, m_regionY1, m_regionX2, m_regionY2}; }
    // The stroke thickness in image pixels at the current zoom.
    int strokeThickness() const;
    // The document's undo levels in use and the current mask.
    int undoCount() const;
    cv::Mat currentMask() const;
    // The read-out of the pixel last under the cursor ("(x,y):(r,g,b)"), or
    // empty before the first.
    const QString& readOut() const { return m_readOut; }

    // The size that shows the whole picture at the zoom.
    QSize sizeHint() const override;

  signals:
    // The read-out or the zoom changed.
    void statusChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void rebuildDisplayImage(const cv::Mat& image);
    // The display image of the current mode, from the engine; may throw when
    // memory runs out.
    void refreshDisplayCopy();
    void updateScrollBars();
    void fitParentFrame();
    void zoomBy(bool in);
    void nextDisplayMode();
    void readOutPixel(QPoint point);
    // Gestures (ViewGestures.cpp).
    void finishStroke();
    void finishPlacementDrag(QPoint point);
    void finishRegion(QPoint point);
    bool startPan(QMouseEvent* event);
    void paintToolFeedback(QPainter& painter, const QRect& target);
    bool hasInput() const;
    cv::Mat engineImage(int kind) const;

    QPointer<CQuillfenDoc> m_document;  // goes with the view's last frame
    cv::Mat m_displayImage;  // what is shown, engine channel order (shares the engine's pixels)
    QImage m_displayPicture;  // the same for painting, in the toolkit's order
    int m_displayMode = 0;
    bool m_refreshDisplay = false;
    float m_zoom = 1.0f;
    bool m_laidOut = false;  // the picture has been shown once (a new one opens fitted)
    int m_regionX1 = -1, m_regionY1 = 0, m_regionX2 = 0, m_regionY2 = 0;
    std::vector<QPoint> m_points;
    QString m_readOut;
    // Feedback drawn over the picture while a gesture is in progress.
    bool m_regionDragging = false;
    QPoint m_bandCorner;
    bool m_previewing = false;
    QPoint m_previewOffset;
    PixelRect m_foregroundBox{};  // unplaced bounds of the foreground, for the preview
    std::optional<QPoint> m_cursor;  // the cursor over the window, for the brush outline
    // Panning: with the middle button, or the left one while Space is held.
    bool m_spaceHeld = false;
    std::optional<QPoint> m_panFrom;
};
