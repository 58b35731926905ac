#pragma once

#include <array>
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
// (the display mode), scrolled and zoomed, with the image size and the pixel
// under the cursor reported in the status bar. It keeps a display copy of
// the image shown; the engine keeps the images.
class CQuillfenView : public QAbstractScrollArea, public DocumentView, public CommandTarget {
    Q_OBJECT

  public:
    explicit CQuillfenView(CQuillfenDoc* document, QWidget* parent = nullptr);
    ~CQuillfenView() override;

    CQuillfenDoc* document() const { return m_document; }

    // DocumentView
    void updateImageLayout() override;
    cv::Mat copyDisplayImage() const override;
    void resetMaskFromTrimap() override;
    void loadMaskFromTrimap(const cv::Mat& trimap) override;
    void showDisplayMode(int mode) override;
    void refreshDisplay() override;
    std::optional<PixelRect> region() const override;
    void clearRegion() override;
    void resetPlacement() override;
    void setBusy(bool busy) override;

    // CommandTarget: display modes, Next, zoom; then the document's commands.
    bool onCommand(int id) override;
    bool onUpdateCommand(int id, CommandState& state) const override;

    // Window point to image pixel: trunc((point + scroll) / zoom); `inside`
    // tells whether it lies on the image (false without an input image).
    QPoint clientToImage(QPoint point, bool* inside) const;

    int displayMode() const { return m_displayMode; }
    float zoom() const { return m_zoom; }
    int brushKind() const { return m_brushKind; }
    int brushWidth() const { return m_brushWidth; }
    int brushTransparency() const { return m_brushTransparency; }
    bool floodFillArmed() const { return m_floodFillArmed; }
    bool placementMode() const { return m_moveForeground; }
    QPoint placementOffset() const { return {m_fgOffsetX, m_fgOffsetY}; }
    float placementScale() const { return m_fgScale; }
    // The stored region corners as they are (first corner x < 0: none).
    PixelRect regionCorners() const { return {m_regionX1, m_regionY1, m_regionX2, m_regionY2}; }
    // The stroke thickness in image pixels at the current zoom.
    int strokeThickness() const;
    // The document's mask history: levels in use and the current mask.
    int undoCount() const;
    cv::Mat currentMask() const;

    // The size that shows the whole picture at the zoom.
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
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
    // Editing tools (ViewEditing.cpp).
    bool onEditCommand(int id);
    bool onUpdateEditCommand(int id, CommandState& state) const;
    cv::Mat pushUndoLevel();
    void applyCurrentMask();
    void finishStroke();
    void floodFill(QPoint point);
    void undo();
    void clearInput();
    void finishPlacementDrag(QPoint point);
    void scalePlacement(bool enlarge);
    void finishRegion(QPoint point);
    void paintToolFeedback(QPainter& painter, const QRect& target);
    bool editable() const;
    bool hasInput() const;
    cv::Mat engineImage(int kind) const;

    QPointer<CQuillfenDoc> m_document;  // goes with the view's last frame
    cv::Mat m_displayImage;  // what is shown, engine channel order (shares the engine's pixels)
    QImage m_displayPicture;  // the same for painting, in the toolkit's order
    int m_displayMode = 0;
    bool m_refreshDisplay = false;
    float m_zoom = 1.0f;
    int m_regionX1 = -1, m_regionY1 = 0, m_regionX2 = 0, m_regionY2 = 0;
    int m_fgOffsetX = 0, m_fgOffsetY = 0;
    float m_fgScale = 1.0f;
    bool m_floodFillArmed = false;
    bool m_moveForeground = false;
    int m_brushKind = -1;
    int m_brushWidth = 15;
    int m_brushTransparency = 150;
    std::vector<QPoint> m_points;
    // Feedback drawn over the picture while a gesture is in progress.
    bool m_regionDragging = false;
    QPoint m_bandCorner;
    bool m_previewing = false;
    QPoint m_previewOffset;
    PixelRect m_foregroundBox{};  // unplaced bounds of the foreground, for the preview
};
