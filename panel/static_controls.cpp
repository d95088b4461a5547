#include "panel/static_controls.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextLayout>
#include <cmath>

namespace morvik::panel {

namespace {

// The gap either side of the title's text, half a horizontal base unit (which is 6 / 13 of the
// font's height); the text starts two gaps from the box's left edge.
int TitleInset(const QFontMetrics& metrics) {
  return (metrics.height() * 6 + 13) / 26;
}

}  // namespace

TitledFrame::TitledFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
  setFocusPolicy(Qt::NoFocus);
}

QRect TitledFrame::titleRect() const {
  const QFontMetrics metrics(font());
  const int inset = TitleInset(metrics);
  return QRect(2 * inset, 0, metrics.horizontalAdvance(title()), metrics.height());
}

QRect TitledFrame::frameInside() const {
  const int line = fontMetrics().height() / 2;
  // The frame is an etched line two pixels wide on each side.
  return QRect(2, line + 2, width() - 4, height() - line - 4);
}

void TitledFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect text = titleRect();
  const int inset = TitleInset(fontMetrics());
  const int top = fontMetrics().height() / 2, right = width() - 2, bottom = height() - 2;
  const int gapLeft = text.left() - inset, gapRight = text.right() + inset;
  // An etched line: a dark line with a light one below and to its right.
  const QColor colors[2] = {palette().color(QPalette::Mid), palette().color(QPalette::Light)};
  for (int i = 0; i < 2; ++i) {
    painter.setPen(colors[i]);
    const int o = i;
    painter.drawLine(o, top + o, gapLeft, top + o);
    if (!title().isEmpty()) {
      painter.drawLine(gapRight, top + o, right + o, top + o);
    } else {
      painter.drawLine(gapLeft, top + o, right + o, top + o);
    }
    painter.drawLine(o, top + o, o, bottom + o);
    painter.drawLine(o, bottom + o, right + o, bottom + o);
    painter.drawLine(right + o, top + o, right + o, bottom + o);
  }
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
}

BoxFrame::BoxFrame(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setFrameShape(QFrame::Box);
  setAlignment(Qt::AlignCenter);
}

void BoxFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The window draws this frame from its position rounded to device pixels, and shows it up to
  // its far edge rounded the same way: those are the device pixels it covers.
  const double ratio = devicePixelRatioF();
  const QPoint at = mapTo(window(), QPoint(0, 0));
  const auto device = [ratio](int logical) { return std::lround(logical * ratio); };
  const double shownWidth = double(device(at.x() + width()) - device(at.x())) / ratio;
  const double shownHeight = double(device(at.y() + height()) - device(at.y())) / ratio;
  const double pixel = 1.0 / ratio;
  const QColor color = palette().color(QPalette::WindowText);
  painter.fillRect(QRectF(0, 0, shownWidth, pixel), color);
  painter.fillRect(QRectF(0, shownHeight - pixel, shownWidth, pixel), color);
  painter.fillRect(QRectF(0, 0, pixel, shownHeight), color);
  painter.fillRect(QRectF(shownWidth - pixel, 0, pixel, shownHeight), color);
  style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), text(),
                        foregroundRole());
}

NotesBlock::NotesBlock(const QStringList& lines, const QList<int>& centred, QWidget* parent)
    : QTextEdit(parent) {
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WordWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setTextInteractionFlags(Qt::NoTextInteraction);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  document()->setDocumentMargin(0);
  QTextCursor cursor(document());
  for (int i = 0; i < lines.size(); ++i) {
    QTextBlockFormat format;
    format.setAlignment(centred.contains(i) ? Qt::AlignHCenter : Qt::AlignLeft);
    if (i == 0) {
      cursor.setBlockFormat(format);
    } else {
      cursor.insertBlock(format);
    }
    cursor.insertText(lines[i]);
  }
  // The block opens at its first line.
  cursor.movePosition(QTextCursor::Start);
  setTextCursor(cursor);
}

int NotesBlock::lineHeight() const {
  const QTextLayout* layout = document()->firstBlock().layout();
  if (layout != nullptr && layout->lineCount() > 0) {
    const int height = int(std::lround(layout->lineAt(0).height()));
    if (height > 0) return height;
  }
  return fontMetrics().lineSpacing();
}

void NotesBlock::resizeEvent(QResizeEvent* event) {
  QTextEdit::resizeEvent(event);
  // The lines are laid out for the new width; the text area then takes the whole lines that fit
  // and leaves the rest of the block blank below them.
  const int line = lineHeight();
  const int spare = line > 0 ? height() % line : 0;
  if (spare != viewportMargins().bottom()) {
    setViewportMargins(0, 0, 0, spare);
    // The scroll range was set for the text area before it shrank: set it again for the area
    // the lines now have, so that the end of the range shows the last line whole.
    QTextEdit::resizeEvent(event);
  }
  verticalScrollBar()->setSingleStep(line);
}

void ShowAsReadOnly(QWidget* field) {
  QPalette palette = field->palette();
  for (const QPalette::ColorGroup group :
       {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Window));
  }
  field->setPalette(palette);
}

void ShowFromStart(QLineEdit* edit) {
  if (edit == nullptr) return;
  edit->setCursorPosition(0);
}

}  // namespace morvik::panel
