#pragma once

#include <QImage>
#include <QPoint>
#include <QStringList>
#include <QWidget>
#include <array>
#include <opencv2/core.hpp>
#include <optional>

#include "pixel/histogram.h"
#include "pixel/zoom.h"

namespace morvik {

// Shows an image at the zoom of its ZoomView, nearest neighbour, with the pixel grid from 8
// screen pixels per image pixel on and a marker on the probed pixel; forwards the mouse.
class ImageCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit ImageCanvas(QWidget* parent = nullptr);

  // The image to show (8-bit, 1 or 3 channels, BGR); the canvas keeps a reference to its
  // samples, not a copy. `tile` is the size of one stage in it: the marker is drawn at the probed
  // pixel of every tile.
  void SetImage(const cv::Mat& image, cv::Size tile);
  // The probed pixel in tile coordinates, or none.
  void SetMarker(std::optional<cv::Point> pixel);
  // Captions drawn over the tiles of the first row, left to right (none for a single stage).
  void SetTileCaptions(const QStringList& captions);
  // The text shown when there is no image.
  void SetEmptyText(const QString& text);
  ZoomView& zoom() { return zoom_; }
  const ZoomView& zoom() const { return zoom_; }
  // The image as shown, as a QImage copy of its samples (Ctrl+Shift+C).
  QImage ImageCopy() const;
  // Redraws after the view's level or pan changed from outside.
  void ZoomChanged();

 signals:
  // The pixel under the mouse in tile coordinates and its tile (column, row); (-1, -1) when it
  // left the image.
  void hovered(QPoint pixel, QPoint tile);
  // A click without a drag on a pixel (tile coordinates) of a tile.
  void clicked(QPoint pixel, QPoint tile);
  // The level changed by Ctrl+wheel.
  void levelChanged(int level);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QImage View() const;
  // The pixel at a point of the canvas, in tile coordinates, and the tile it lies in.
  struct TilePixel {
    QPoint pixel, tile;
  };
  std::optional<TilePixel> TilePixelAt(QPointF at) const;

  cv::Mat image_;
  cv::Mat scaled_, shown_;  // the visible part at the screen's scale, then in its format
  cv::Size tile_;
  ZoomView zoom_;
  std::optional<cv::Point> marker_;
  QString emptyText_;
  QStringList captions_;
  QPointF pressAt_, lastDrag_;
  bool pressed_ = false, dragging_ = false;
};

// 256-bin histograms of the channels of one image, drawn over each other.
class HistogramView : public QWidget {
  Q_OBJECT

 public:
  explicit HistogramView(const QString& title, QWidget* parent = nullptr);
  // The counts to show; channels 0 for none.
  void SetCounts(const LevelCounts& counts);
  // Linear or logarithmic bars.
  void SetLogarithmic(bool logarithmic);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  LevelCounts counts_;
  bool logarithmic_ = false;
};

}  // namespace morvik
