#pragma once

#include <QString>

class QWidget;

namespace morvik::panel {

// The icon of a message box.
enum class MessageIcon { None, Warning };

// Where the panel's modal messages go. The program shows message boxes; tests record them.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Shows a message with an OK button; returns when it is dismissed.
  virtual void Show(QWidget* parent, MessageIcon icon, const QString& title,
                    const QString& text) = 0;
};

// Shows each message in a modal QMessageBox.
class MessageBoxSink : public MessageSink {
 public:
  // Runs a modal message box with an OK button.
  void Show(QWidget* parent, MessageIcon icon, const QString& title, const QString& text) override;
};

}  // namespace morvik::panel
