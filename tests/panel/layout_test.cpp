#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "panel/dialog_units.h"
#include "panel/static_controls.h"
#include "pixel/ops.h"
#include "stream/controls.h"
#include "tests/panel/panel_support.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

namespace c = control;
using testing::PanelFixture;

// ---- Dialog units: worked examples of the conversion.

struct UnitsCase {
  const char* name;
  int fontHeight;
  double baseX, baseY;
  // Dialog units and the pixels they give, across and down.
  int dluX, pixelsX, dluY, pixelsY;
};

const UnitsCase kUnits[] = {
    // 206 x 6 / 4 = 309; 7 x 13 / 8 = 11.375.
    {"OpenVideoCorner", 13, 6, 13, 206, 309, 7, 11},
    // 197 x 6 / 4 = 295.5 rounds up; 136 x 13 / 8 = 221.
    {"ViewFrame", 13, 6, 13, 197, 296, 136, 221},
    // 583 x 6 / 4 = 874.5; 328 x 13 / 8 = 533.
    {"Panel", 13, 6, 13, 583, 875, 328, 533},
    // Twice the density: 206 x 12 / 4 = 618; 7 x 26 / 8 = 22.75.
    {"DoubleDensity", 26, 12, 26, 206, 618, 7, 23},
    // A taller font keeps the ratio: x = 16 x 6 / 13; 197 x 96 / 52 = 363.7.
    {"Height16", 16, 96.0 / 13, 16, 197, 364, 136, 272},
    {"Zero", 13, 6, 13, 0, 0, 0, 0},
};

TEST(DialogUnitsTest, WorkedExamples) {
  for (const UnitsCase& u : kUnits) {
    SCOPED_TRACE(u.name);
    const panel::BaseUnits units = panel::BaseUnitsForHeight(u.fontHeight);
    EXPECT_DOUBLE_EQ(units.x, u.baseX);
    EXPECT_DOUBLE_EQ(units.y, u.baseY);
    EXPECT_EQ(panel::DluToPixelsX(u.dluX, units), u.pixelsX);
    EXPECT_EQ(panel::DluToPixelsY(u.dluY, units), u.pixelsY);
  }
}

TEST(DialogUnitsTest, RectangleSidesAreConvertedOnTheirOwn) {
  // The source frame, 7, 25, 197 x 136: left 10.5 and top 40.6 round, and so does the width.
  EXPECT_EQ(panel::DluRect(7, 25, 197, 136, panel::BaseUnitsForHeight(13)),
            QRect(11, 41, 296, 221));
}

// The panel in its own font: DejaVu Sans of 8 points is 13 pixels high at 96 dots per inch.
TEST(DialogUnitsTest, PanelInDejaVuSansAt96Dpi) {
  PanelFixture f;
  const QFontInfo font(f.panel->font());
  if (font.family() != QStringLiteral("DejaVu Sans") ||
      f.panel->screen()->logicalDotsPerInchY() != 96) {
    GTEST_SKIP() << "the panel's font is " << font.family().toStdString() << " at "
                 << f.panel->screen()->logicalDotsPerInchY() << " dpi";
  }
  EXPECT_DOUBLE_EQ(f.panel->baseUnits().x, 6.0);
  EXPECT_DOUBLE_EQ(f.panel->baseUnits().y, 13.0);
  EXPECT_EQ(f.panel->control(c::kSourceFrame)->geometry(), QRect(11, 41, 296, 221));
  EXPECT_EQ(f.panel->control(c::kOpenVideo)->geometry(), QRect(309, 11, 66, 26));
  const int menu = f.panel->findChild<QMenuBar*>()->height();
  EXPECT_EQ(f.panel->size(), QSize(875, 533 + menu));
}

// ---- Views fit their frames.

// The working sizes of aspect 4:3 and 16:9 that the size ranges admit.
std::vector<cv::Size> WideAndClassicSizes() {
  std::vector<cv::Size> sizes;
  for (int k = 1; 4 * k <= kImageWidthRange.high && 3 * k <= kImageHeightRange.high; ++k) {
    if (4 * k >= kImageWidthRange.low && 3 * k >= kImageHeightRange.low)
      sizes.push_back({4 * k, 3 * k});
  }
  for (int k = 1; 16 * k <= kImageWidthRange.high && 9 * k <= kImageHeightRange.high; ++k) {
    if (16 * k >= kImageWidthRange.low && 9 * k >= kImageHeightRange.low) {
      sizes.push_back({16 * k, 9 * k});
    }
  }
  return sizes;
}

TEST(ViewFitTest, WorkedExample) {
  const QRect frame = panel::DluRect(7, 25, 197, 136, panel::BaseUnitsForHeight(13));
  EXPECT_EQ(DisplaySize(frame.width(), 640, 480), cv::Size(286, 214));
}

// For every font height from 10 to 40 pixels, the display of each working size fits inside the
// frame's one-pixel border.
TEST(ViewFitTest, EverySizeFitsItsFrameWithEveryFontHeight) {
  const std::vector<cv::Size> sizes = WideAndClassicSizes();
  ASSERT_FALSE(sizes.empty());
  for (int height = 10; height <= 40; ++height) {
    const QRect frame = panel::DluRect(7, 25, 197, 136, panel::BaseUnitsForHeight(height));
    const QSize inside = frame.size() - QSize(2, 2);
    for (const cv::Size& size : sizes) {
      const cv::Size display = DisplaySize(frame.width(), size.width, size.height);
      ASSERT_LE(display.width, inside.width()) << height << " px, " << size;
      ASSERT_LE(display.height, inside.height()) << height << " px, " << size;
    }
  }
}

// In the panel, the views of a stream sit centred inside their frames.
struct EmbedCase {
  const char* name;
  const char* width;
  const char* height;
};

class ViewPlacementTest : public ::testing::TestWithParam<EmbedCase> {};

TEST_P(ViewPlacementTest, ViewsLieCentredInsideTheirFrames) {
  PanelFixture f;
  f.edit(c::kImageWidth)->setText(QString::fromLatin1(GetParam().width));
  f.edit(c::kImageHeight)->setText(QString::fromLatin1(GetParam().height));
  f.panel->OnOpenVideo();
  for (const char* name : {c::kSourceView, c::kColorView, c::kEdgeView}) {
    SCOPED_TRACE(name);
    QLabel* area = f.panel->view(name);
    ASSERT_NE(area, nullptr);
    const QRect inside = area->parentWidget()->contentsRect();
    EXPECT_TRUE(inside.contains(area->geometry()))
        << area->geometry().x() << "," << area->geometry().y();
    EXPECT_LE(std::abs(area->geometry().center().x() - inside.center().x()), 1);
    EXPECT_LE(std::abs(area->geometry().center().y() - inside.center().y()), 1);
  }
  EXPECT_TRUE(f.sink.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ViewPlacementTest,
                         ::testing::Values(EmbedCase{"Vga", "640", "480"},
                                           EmbedCase{"Smallest", "160", "120"},
                                           EmbedCase{"FullHd", "1920", "1080"},
                                           EmbedCase{"Wide", "1024", "576"}),
                         RowName);

// ---- Texts show in full.

// The width a push button gives its text.
int ButtonTextRoom(QPushButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
  if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
  return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
}

TEST(PanelTextFitTest, LabelsButtonsAndGroupTitlesShowTheirWholeText) {
  PanelFixture f;
  int labels = 0;
  for (QLabel* label : f.panel->findChildren<QLabel*>()) {
    if (label->text().isEmpty() || !label->isVisible()) continue;
    ++labels;
    const QFontMetrics metrics = label->fontMetrics();
    EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width())
        << label->text().toStdString();
    EXPECT_LE(metrics.height(), label->contentsRect().height()) << label->text().toStdString();
  }
  EXPECT_GT(labels, 0);
  for (QPushButton* button : f.panel->findChildren<QPushButton*>()) {
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), ButtonTextRoom(button))
        << button->text().toStdString();
  }
  const QList<panel::TitledFrame*> groups = f.panel->findChildren<panel::TitledFrame*>();
  EXPECT_EQ(groups.size(), 4);
  for (panel::TitledFrame* group : groups) {
    const QRect title = group->titleRect();
    EXPECT_LE(group->fontMetrics().horizontalAdvance(group->title()), title.width());
    EXPECT_TRUE(group->rect().contains(title)) << group->title().toStdString();
  }
}

// ---- Texts the program puts into a field or list show from their first character.

struct FieldStartCase {
  const char* name;
  int id;
  std::function<void(PanelFixture&)> act;  // what puts the text there
};

void PrintTo(const FieldStartCase& row, std::ostream* os) {
  *os << row.name;
}

class FieldStartTest : public ::testing::TestWithParam<FieldStartCase> {};

TEST_P(FieldStartTest, ShowsTheTextFromItsStartWithTheWholeTextAsTooltip) {
  PanelFixture f;
  GetParam().act(f);
  QWidget* control = f.panel->control(GetParam().id);
  auto* list = qobject_cast<QComboBox*>(control);
  QLineEdit* field = list != nullptr ? list->lineEdit() : qobject_cast<QLineEdit*>(control);
  ASSERT_NE(field, nullptr);
  ASSERT_FALSE(field->text().isEmpty());
  EXPECT_EQ(field->cursorPosition(), 0) << field->text().toStdString();
  EXPECT_EQ(field->toolTip(), field->text());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FieldStartTest,
    ::testing::Values(
        FieldStartCase{"FormatListAtStartUp", c::kColorFormatList, [](PanelFixture&) {}},
        FieldStartCase{"ModelChosenFromTheList", c::kColorModelList,
                       [](PanelFixture& f) {
                         QComboBox* models = f.list(c::kColorModelList);
                         models->setCurrentIndex(1);
                         emit models->activated(1);
                       }},
        FieldStartCase{"MeasuredRateDuringARun", c::kMeasuredFps,
                       [](PanelFixture& f) {
                         f.panel->OnOpenVideo();
                         QTRY_VERIFY_WITH_TIMEOUT(!f.edit(c::kMeasuredFps)->text().isEmpty(), 5000);
                       }},
        FieldStartCase{"FormatOfTheRunningStream", c::kStatus,
                       [](PanelFixture& f) {
                         f.panel->OnOpenVideo();
                         QTRY_VERIFY_WITH_TIMEOUT(f.edit(c::kStatus)->text() != "Closed", 5000);
                       }}),
    RowName);

// The fields the user types into keep the tooltips that explain them whatever their text.
TEST(FieldTooltipTest, TypedFieldsKeepTheirOwnTooltips) {
  PanelFixture f;
  for (int id : {c::kDifferencePercent, c::kSobelX, c::kSobelY}) {
    QLineEdit* field = f.edit(id);
    const QString tip = field->toolTip();
    field->setText(QStringLiteral("2"));
    ASSERT_TRUE(f.panel->Transfer(true));
    ASSERT_TRUE(f.panel->Transfer(false));
    EXPECT_EQ(field->toolTip(), tip) << id;
  }
}

// ---- Group boxes: the title on the frame line, the contents inside the frame.

// What a control draws, in its parent's coordinates: a label its text, any other the whole.
QRect VisibleRect(QWidget* w) {
  auto* label = qobject_cast<QLabel*>(w);
  if (label == nullptr) return w->geometry();
  const QRect text = label->style()->itemTextRect(label->fontMetrics(), label->contentsRect(),
                                                  int(label->alignment()), true, label->text());
  return text.translated(label->pos());
}

TEST(GroupBoxTest, ContentsLieInsideTheFrameBelowTheTitleLine) {
  PanelFixture f;
  for (panel::TitledFrame* group : f.panel->findChildren<panel::TitledFrame*>()) {
    SCOPED_TRACE(group->title().toStdString());
    // The line runs through the middle of the title.
    const QRect title = group->titleRect();
    EXPECT_LT(title.top(), group->frameInside().top());
    EXPECT_GT(title.bottom(), group->frameInside().top() - 2);
    const QRect inside = group->frameInside().translated(group->pos());
    int held = 0;
    for (QWidget* w : group->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (w == group || !w->isVisible()) continue;
      if (!group->geometry().contains(w->geometry().center())) continue;
      ++held;
      EXPECT_TRUE(inside.contains(VisibleRect(w)))
          << w->objectName().toStdString() << " " << w->metaObject()->className();
    }
    EXPECT_GT(held, 0);
  }
}

// ---- Notes: one block of wrapped lines that scrolls, in the template's place.

TEST(NotesTest, WrapAtWordsInsideTheirBlockAndScroll) {
  PanelFixture f;
  auto* notes = f.panel->findChild<panel::NotesBlock*>("notes");
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->geometry(), panel::DluRect(14, 239, 203, 45, f.panel->baseUnits()));
  const QStringList lines = {
      "% Difer. = Percentage threshold of the maximum difference between adjacent pixels",
      QString::fromUtf8("if  the max of (P(x,y)\u2013P(xi, yj)) > %Difer. then 0, else 1"),
      "---      -----      -----      ---",
      "if number of channels != 1 then fun(difference), [Color=RGB]",
      "else if number of channels == 1 then fun(Sobel). [Color=BW]",
  };
  EXPECT_EQ(notes->toPlainText(), lines.join('\n'));
  QTextDocument* document = notes->document();
  ASSERT_EQ(document->blockCount(), 5);
  for (int i = 0; i < 5; ++i) {
    const Qt::Alignment expected = i == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
    EXPECT_EQ(document->findBlockByNumber(i).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              expected)
        << i;
  }
  // No line is wider than the block, the first needs more than one line and every break is
  // at a blank.
  EXPECT_LE(document->idealWidth(), notes->viewport()->width());
  const QTextBlock first = document->firstBlock();
  ASSERT_GT(first.layout()->lineCount(), 1);
  for (int i = 0; i + 1 < first.layout()->lineCount(); ++i) {
    const QTextLine line = first.layout()->lineAt(i);
    const int end = line.textStart() + line.textLength();
    EXPECT_EQ(first.text().at(end - 1), QLatin1Char(' ')) << "line " << i;
  }
  // The lines do not fit the template's five: they scroll, from the first line, a line at a time,
  // and the text area holds whole lines only.
  EXPECT_GT(notes->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(notes->verticalScrollBar()->value(), 0);
  const int line = int(std::lround(first.layout()->lineAt(0).height()));
  ASSERT_GT(line, 0);
  EXPECT_EQ(notes->lineHeight(), line);
  EXPECT_EQ(notes->viewport()->height() % line, 0) << notes->viewport()->height() << " / " << line;
  EXPECT_LT(notes->height() - notes->viewport()->height(), line);
  EXPECT_EQ(notes->verticalScrollBar()->singleStep(), line);
  EXPECT_EQ(notes->focusPolicy(), Qt::NoFocus);
}

TEST(ReadOnlyFieldTest, ReadOnlyFieldsShowThePanelBackground) {
  PanelFixture f;
  const QColor background = f.panel->palette().color(QPalette::Window);
  for (int id : {c::kStatus, c::kMeasuredFps}) {
    EXPECT_EQ(f.edit(id)->palette().color(QPalette::Base), background) << id;
  }
  EXPECT_NE(f.edit(c::kCameraWidth)->palette().color(QPalette::Base), background);
}

}  // namespace
}  // namespace morvik
