#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QWheelEvent>
#include <functional>
#include <ostream>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <cmath>
#include <string>

#include "panel/static_controls.h"
#include "stream/controls.h"
#include "tests/panel/panel_support.h"
#include "tests/support/row_name.h"

// The panel as it is drawn, at the density and scale the environment sets (QT_FONT_DPI,
// QT_SCALE_FACTOR): ctest runs these tests once for each.
namespace morvik {
namespace {

using testing::PanelFixture;

// The panel drawn into an image at the screen's device pixel ratio.
QImage Drawn(QWidget* panel) {
  return panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool Dark(QRgb pixel) {
  return qGray(pixel) < 128;
}

// The share of dark pixels on the device row (or column) `at`, between `from` and `to`.
double DarkShare(const QImage& image, bool row, int at, int from, int to) {
  int dark = 0, all = 0;
  for (int i = from; i <= to; ++i) {
    const int x = row ? i : at, y = row ? at : i;
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) continue;
    ++all;
    dark += Dark(image.pixel(x, y)) ? 1 : 0;
  }
  return all == 0 ? 0 : double(dark) / all;
}

// The best dark share of the device lines within a pixel of `at`.
double EdgeShare(const QImage& image, bool row, int at, int from, int to) {
  double best = 0;
  for (int d = -1; d <= 1; ++d) best = std::max(best, DarkShare(image, row, at + d, from, to));
  return best;
}

// With the stream closed, and open with its views inside the three view frames.
struct BorderCase {
  const char* name;
  bool streaming;
};

void PrintTo(const BorderCase& row, std::ostream* os) {
  *os << row.name;
}

class BorderTest : public ::testing::TestWithParam<BorderCase> {};

TEST_P(BorderTest, EveryBorderedFrameShowsItsFourEdges) {
  PanelFixture f;
  if (GetParam().streaming) {
    f.panel->OnOpenVideo();
    QTRY_VERIFY_WITH_TIMEOUT(!f.edit(control::kMeasuredFps)->text().isEmpty(), 5000);
  }
  const QImage image = Drawn(f.panel.get());
  const double ratio = image.devicePixelRatio();
  int frames = 0;
  for (QLabel* frame : f.panel->findChildren<QLabel*>()) {
    if (frame->frameShape() != QFrame::Box) continue;
    ++frames;
    const QRect at = QRect(frame->mapTo(f.panel.get(), QPoint(0, 0)), frame->size());
    // The edges in device pixels: the first and last row and column the frame covers.
    const int left = int(std::floor(at.left() * ratio));
    const int top = int(std::floor(at.top() * ratio));
    const int right = int(std::ceil((at.right() + 1) * ratio)) - 1;
    const int bottom = int(std::ceil((at.bottom() + 1) * ratio)) - 1;
    // Each edge without its corners, which a neighbouring frame may share.
    const int inset = int(std::ceil(3 * ratio));
    struct Edge {
      const char* name;
      bool row;
      int at, from, to;
    } edges[] = {{"top", true, top, left + inset, right - inset},
                 {"bottom", true, bottom, left + inset, right - inset},
                 {"left", false, left, top + inset, bottom - inset},
                 {"right", false, right, top + inset, bottom - inset}};
    for (const Edge& e : edges) {
      EXPECT_GT(EdgeShare(image, e.row, e.at, e.from, e.to), 0.95)
          << frame->objectName().toStdString() << " \"" << frame->text().toStdString() << "\" "
          << e.name << " edge, frame at " << at.x() << "," << at.y() << " " << at.width() << "x"
          << at.height() << ", ratio " << ratio;
    }
  }
  EXPECT_EQ(frames, 15);
}

INSTANTIATE_TEST_SUITE_P(Rows, BorderTest,
                         ::testing::Values(BorderCase{"Closed", false}, BorderCase{"Streaming", true}),
                         RowName);

// How the notes are scrolled to their end: the scroll bar's own steps, the wheel, the thumb.
struct NotesEndCase {
  const char* name;
  std::function<void(panel::NotesBlock*)> scroll;
};

void PrintTo(const NotesEndCase& row, std::ostream* os) {
  *os << row.name;
}

class NotesEndTest : public ::testing::TestWithParam<NotesEndCase> {};

TEST_P(NotesEndTest, TheLastLineShowsWholeAtTheEnd) {
  PanelFixture f;
  auto* notes = f.panel->findChild<panel::NotesBlock*>("notes");
  ASSERT_NE(notes, nullptr);
  QScrollBar* bar = notes->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  GetParam().scroll(notes);
  QApplication::processEvents();
  ASSERT_EQ(bar->value(), bar->maximum());
  // The last line of the last paragraph, in the viewport's coordinates, and the first line shown.
  QTextDocument* document = notes->document();
  const QTextBlock last = document->lastBlock();
  QTextLayout* layout = last.layout();
  ASSERT_GT(layout->lineCount(), 0);
  const QRectF block = document->documentLayout()->blockBoundingRect(last);
  const QTextLine line = layout->lineAt(layout->lineCount() - 1);
  const double lineBottom = block.top() + line.y() + line.height() - bar->value();
  EXPECT_LE(lineBottom, notes->viewport()->height() + 0.5)
      << "the last line ends at " << lineBottom << " in a viewport of "
      << notes->viewport()->height() << ", scrolled to " << bar->value() << " of "
      << bar->maximum();
  EXPECT_TRUE(last.text().endsWith(QStringLiteral("[Color=BW]")));
  // The widget shows its whole viewport: nothing of the text area lies below the block.
  EXPECT_LE(notes->viewport()->geometry().bottom(), notes->height() - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NotesEndTest,
    ::testing::Values(NotesEndCase{"DownArrowTenTimes",
                                   [](panel::NotesBlock* notes) {
                                     for (int i = 0; i < 10; ++i) {
                                       notes->verticalScrollBar()->triggerAction(
                                           QAbstractSlider::SliderSingleStepAdd);
                                     }
                                   }},
                      NotesEndCase{"Wheel",
                                   [](panel::NotesBlock* notes) {
                                     for (int i = 0; i < 10; ++i) {
                                       QWheelEvent wheel(QPointF(5, 5), notes->mapToGlobal(QPointF(5, 5)),
                                                         QPoint(), QPoint(0, -120), Qt::NoButton,
                                                         Qt::NoModifier, Qt::NoScrollPhase, false);
                                       QApplication::sendEvent(notes->viewport(), &wheel);
                                     }
                                   }},
                      NotesEndCase{"ThumbToTheEnd",
                                   [](panel::NotesBlock* notes) {
                                     notes->verticalScrollBar()->triggerAction(
                                         QAbstractSlider::SliderToMaximum);
                                   }}),
    RowName);

}  // namespace
}  // namespace morvik
