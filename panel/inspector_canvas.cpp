/*
 * Draws pass images and level histograms and turns mouse events into signals about image pixels.
 * ImageCanvas keeps its image, tile size and zoom_ in step: SetImage and resizeEvent give zoom_
 * the sizes, paintEvent asks it what is visible, and the mouse handlers ask it which pixel lies
 * under a point. The setters store state and request a repaint, so the drawing itself happens
 * later, in paintEvent. Samples are shared with the caller, so writing to them changes what the
 * next repaint shows. HistogramView stands apart and draws the counts it was last given.
 */
#include "panel/inspector_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>
#include <new>
#include <opencv2/imgproc.hpp>

#include "pass/inspector.h"

namespace morvik {

namespace {
// A press that moves farther than this is a drag, not a click.
constexpr double kDragDistance = 3;
}  // namespace

ImageCanvas::ImageCanvas(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt reports moves only while a button is held, and hovered would not follow a
  // free mouse.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(160, 120);
  // Qt no longer clears the background, so paintEvent has to cover the whole widget; its first
  // fillRect does.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// An image of another depth or channel count is treated like no image: the empty text shows, and
// the zero tile size turns off captions, markers and pixel lookup.
void ImageCanvas::SetImage(const cv::Mat& image, cv::Size tile) {
  const bool usable = !image.empty() && image.depth() == CV_8U &&
                      (image.channels() == 1 || image.channels() == 3);
  image_ = usable ? image : cv::Mat();
  tile_ = usable ? tile : cv::Size();
  // New frames of an unchanged size leave the zoom alone; it is told of sizes only when the image
  // or the canvas differs.
  if (zoom_.image() != image_.size() || zoom_.canvas() != cv::Size(width(), height())) {
    zoom_.SetSizes(image_.size(), cv::Size(width(), height()));
  }
  update();
}

void ImageCanvas::SetMarker(std::optional<cv::Point> pixel) {
  // An unchanged marker costs no repaint, which matters because the owner sets it again on each
  // probe update.
  if (marker_ == pixel) return;
  marker_ = pixel;
  update();
}

void ImageCanvas::SetTileCaptions(const QStringList& captions) {
  if (captions_ == captions) return;
  captions_ = captions;
  update();
}

void ImageCanvas::SetEmptyText(const QString& text) {
  emptyText_ = text;
  update();
}

void ImageCanvas::ZoomChanged() {
  update();
}

// Wraps the samples without copying, so the result is valid only while image_ keeps its buffer.
// The row step is passed because rows of a cv::Mat may be padded or belong to a larger image.
QImage ImageCanvas::View() const {
  if (image_.empty()) return {};
  const QImage::Format format =
      image_.channels() == 1 ? QImage::Format_Grayscale8 : QImage::Format_BGR888;
  return QImage(image_.data, image_.cols, image_.rows, int(image_.step[0]), format);
}

QImage ImageCanvas::ImageCopy() const {
  // copy() detaches the result from image_, so it may outlive the next SetImage. Without an image
  // it is null.
  return View().copy();
}

// Splits an image pixel into a position within its tile and the tile's column and row. With
// 640x480 tiles, image pixel (700, 500) gives pixel (60, 20) in tile (1, 1).
std::optional<ImageCanvas::TilePixel> ImageCanvas::TilePixelAt(QPointF at) const {
  const std::optional<cv::Point> p = zoom_.PixelAt({at.x(), at.y()});
  if (!p || tile_.width <= 0 || tile_.height <= 0) return std::nullopt;
  return TilePixel{QPoint(p->x % tile_.width, p->y % tile_.height),
                   QPoint(p->x / tile_.width, p->y / tile_.height)};
}

void ImageCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(48, 48, 48));
  const QImage view = View();
  if (view.isNull()) {
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, emptyText_);
    return;
  }
  const double s = zoom_.scale();
  const cv::Point2d o = zoom_.origin();
  // Only the visible pixels are scaled, nearest neighbour so that they stay square, into the
  // canvas's own pixel format: the painter then copies them without converting or scaling.
  const cv::Rect visible = zoom_.VisiblePixels();
  if (visible.empty()) return;
  // The visible pixels' rectangle on the canvas. At scale 8 with origin x -20, a visible range
  // starting at pixel 2 begins at -20 + 16 = -4, and 100 pixels span 800.
  const QRectF target(o.x + visible.x * s, o.y + visible.y * s, visible.width * s,
                      visible.height * s);
  // At small scales a side can round to 0, which cv::resize does not accept as a target size,
  // hence the minimum of 1.
  const cv::Size shownSize(std::max(1, int(std::lround(target.width()))),
                           std::max(1, int(std::lround(target.height()))));
  // An exception must not escape into Qt's event handling; a failed conversion leaves just the
  // background for this paint.
  try {
    cv::resize(image_(visible), scaled_, shownSize, 0, 0, cv::INTER_NEAREST);
    cv::cvtColor(scaled_, shown_,
                 scaled_.channels() == 1 ? cv::COLOR_GRAY2BGRA : cv::COLOR_BGR2BGRA);
  } catch (const cv::Exception&) {
    return;
  } catch (const std::bad_alloc&) {
    return;
  }
  // BGRA bytes are what Format_RGB32 holds in memory on a little-endian machine. The QImage
  // borrows shown_, which stays untouched until the next paint.
  painter.drawImage(QPointF(std::round(target.x()), std::round(target.y())),
                    QImage(shown_.data, shown_.cols, shown_.rows, int(shown_.step[0]),
                           QImage::Format_RGB32));
  if (zoom_.grid()) {
    painter.setPen(QPen(QColor(96, 96, 96), 0));
    // The bound is inclusive, so the last pixel gets its closing line too: 10 visible columns take
    // 11 lines.
    for (int x = visible.x; x <= visible.br().x; ++x) {
      painter.drawLine(QPointF(o.x + x * s, target.top()), QPointF(o.x + x * s, target.bottom()));
    }
    for (int y = visible.y; y <= visible.br().y; ++y) {
      painter.drawLine(QPointF(target.left(), o.y + y * s), QPointF(target.right(), o.y + y * s));
    }
  }
  if (tile_.width > 0) {
    // Each caption on a dark band at the top of its tile, where the tile is in sight.
    const QFontMetrics metrics = fontMetrics();
    for (int i = 0; i < captions_.size(); ++i) {
      const cv::Rect2d r = zoom_.PixelRect({i * tile_.width, 0});
      // Clamping to 0 keeps the caption on the canvas when its tile starts beyond the left or top
      // edge.
      const QRectF band(std::max(0.0, r.x), std::max(0.0, r.y),
                        metrics.horizontalAdvance(captions_[i]) + 8, metrics.height() + 4);
      painter.fillRect(band, QColor(0, 0, 0, 170));
      painter.setPen(Qt::white);
      painter.drawText(band, Qt::AlignCenter, captions_[i]);
    }
  }
  if (marker_ && tile_.width > 0 && tile_.height > 0) {
    // The same tile-relative pixel is marked in each whole tile, so stages can be compared at one
    // spot. A single stage is one tile and gets one marker.
    for (int ty = 0; ty < image_.rows / tile_.height; ++ty) {
      for (int tx = 0; tx < image_.cols / tile_.width; ++tx) {
        const cv::Rect2d r = zoom_.PixelRect(
            {tx * tile_.width + marker_->x, ty * tile_.height + marker_->y});
        const QRectF cell(r.x, r.y, r.width, r.height);
        // The frame stays clear of the pixel it marks: a cell 8 wide grows by 2, one 40 wide by 4.
        // The wide black line under the yellow one keeps it visible on light and dark images.
        const double grow = std::max(2.0, r.width * 0.1);
        painter.setPen(QPen(Qt::black, 3));
        painter.drawRect(cell.adjusted(-grow - 1, -grow - 1, grow + 1, grow + 1));
        painter.setPen(QPen(QColor(255, 255, 0), 1.5));
        painter.drawRect(cell.adjusted(-grow - 1, -grow - 1, grow + 1, grow + 1));
      }
    }
  }
}

void ImageCanvas::resizeEvent(QResizeEvent* event) {
  zoom_.SetSizes(image_.size(), cv::Size(width(), height()));
  QWidget::resizeEvent(event);
}

void ImageCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  dragging_ = false;
  // Both points start at the press: pressAt_ stays there to measure the drag distance, lastDrag_
  // follows the mouse.
  pressAt_ = lastDrag_ = event->position();
  setFocus(Qt::MouseFocusReason);
}

void ImageCanvas::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  if (pressed_) {
    if (!dragging_ && std::hypot(at.x() - pressAt_.x(), at.y() - pressAt_.y()) > kDragDistance) {
      dragging_ = true;
      setCursor(Qt::ClosedHandCursor);
    }
    if (dragging_) {
      // The first pan covers the whole way since the press, because lastDrag_ has not moved yet.
      // Pressing at x 100, a move to 102 does nothing and one to 104 pans by 4, so the image does
      // not lag behind the mouse.
      zoom_.PanBy({at.x() - lastDrag_.x(), at.y() - lastDrag_.y()});
      lastDrag_ = at;
      update();
    }
  }
  const std::optional<TilePixel> p = TilePixelAt(at);
  emit hovered(p ? p->pixel : QPoint(-1, -1), p ? p->tile : QPoint(-1, -1));
}

void ImageCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  // A press that became a drag ends here without clicked, so panning does not pin a pixel.
  if (dragging_) {
    dragging_ = false;
    unsetCursor();
    return;
  }
  if (const std::optional<TilePixel> p = TilePixelAt(event->position())) {
    emit clicked(p->pixel, p->tile);
  }
}

void ImageCanvas::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) return QWidget::wheelEvent(event);
  // One level per wheel event, whatever the size of its delta.
  const int steps = event->angleDelta().y() > 0 ? 1 : event->angleDelta().y() < 0 ? -1 : 0;
  if (steps == 0) return;
  zoom_.ZoomBy(steps, {event->position().x(), event->position().y()});
  update();
  emit levelChanged(zoom_.level());
  event->accept();
}

void ImageCanvas::leaveEvent(QEvent* event) {
  // While a button is held the widget still receives moves, and those report the position
  // themselves.
  if (!pressed_) emit hovered(QPoint(-1, -1), QPoint(-1, -1));
  QWidget::leaveEvent(event);
}

HistogramView::HistogramView(const QString& title, QWidget* parent)
    : QWidget(parent), title_(title) {
  // 256 levels plus a margin of 4 on each side, so a bar is at least one screen pixel wide.
  setMinimumSize(256 + 8, 110);
}

void HistogramView::SetCounts(const LevelCounts& counts) {
  counts_ = counts;
  update();
}

void HistogramView::SetLogarithmic(bool logarithmic) {
  logarithmic_ = logarithmic;
  update();
}

QSize HistogramView::sizeHint() const {
  return {256 + 8, 150};
}

void HistogramView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(24, 24, 24));
  const int top = fontMetrics().height() + 2;
  const QRectF plot(4, top, width() - 8, height() - top - 4);
  painter.setPen(QColor(220, 220, 220));
  QString title = title_;
  if (counts_.channels == 0) title += QStringLiteral(" (no image)");
  painter.drawText(QRectF(4, 0, width() - 8, top), Qt::AlignLeft | Qt::AlignVCenter, title);
  // Blue, green, red in storage order; gray for one channel.
  const QColor colors[4] = {counts_.channels == 1 ? QColor(230, 230, 230) : QColor(60, 120, 255),
                            QColor(60, 220, 60), QColor(255, 60, 60), QColor(200, 200, 200)};
  // Overlapping channels add up: red over green turns yellow, and all three together tend to
  // white.
  painter.setCompositionMode(QPainter::CompositionMode_Plus);
  const double barWidth = plot.width() / 256.0;
  for (int k = 0; k < counts_.channels; ++k) {
    const std::vector<int> heights =
        HistogramHeights(counts_.counts[size_t(k)], logarithmic_, int(plot.height()));
    QPainterPath path;
    path.moveTo(plot.left(), plot.bottom());
    // Traces one outline with a flat top per level instead of 256 separate rectangles. In a plot
    // 512 wide each bar is 2 wide, so level 10 runs from left + 20 to left + 22.
    for (int v = 0; v < 256; ++v) {
      const double x = plot.left() + v * barWidth;
      path.lineTo(x, plot.bottom() - heights[size_t(v)]);
      path.lineTo(x + barWidth, plot.bottom() - heights[size_t(v)]);
    }
    path.lineTo(plot.right(), plot.bottom());
    path.closeSubpath();
    QColor fill = colors[k];
    fill.setAlpha(170);
    painter.fillPath(path, fill);
  }
}

}  // namespace morvik
