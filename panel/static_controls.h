#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTextEdit>

// Static controls drawn as dialog templates show them.
namespace morvik::panel {

// A group box whose title sits on its frame line: the line runs through the middle of the title's
// text, broken where the title is, so the whole height below the line holds the box's contents.
class TitledFrame : public QGroupBox {
  Q_OBJECT

 public:
  explicit TitledFrame(const QString& title, QWidget* parent = nullptr);

  // Where the title's text is drawn, in the box's coordinates.
  QRect titleRect() const;
  // The inside of the frame: below the top line and within the other three.
  QRect frameInside() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A bordered frame with its text centred both ways. Its one-pixel border lies on the outermost
// device pixels the frame covers on the screen, so all four edges show at any density and scale
// (a frame whose edge falls between two device pixels would otherwise lose that edge).
class BoxFrame : public QLabel {
  Q_OBJECT

 public:
  explicit BoxFrame(const QString& text, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A block of read-only note lines on the panel's background: each line is a paragraph that wraps
// at words; lines that do not fit scroll, a whole line at a time, and no line shows cut in half.
// `centred` lines are centred, the others left-aligned.
class NotesBlock : public QTextEdit {
  Q_OBJECT

 public:
  NotesBlock(const QStringList& lines, const QList<int>& centred, QWidget* parent = nullptr);

  // The height of one wrapped line, in pixels.
  int lineHeight() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

// Gives a read-only field the panel's background, so that it does not look editable.
void ShowAsReadOnly(QWidget* field);

// Shows a field's text from its first character. (The fields whose texts may be longer than
// they are, the read-only ones and the lists', carry their whole text as tooltip.)
void ShowFromStart(QLineEdit* edit);

}  // namespace morvik::panel
