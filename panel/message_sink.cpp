/*
 * Turns a panel message into a modal box that holds its caller until it is dismissed.
 */
#include "panel/message_sink.h"

#include <QMessageBox>

namespace morvik::panel {

void MessageBoxSink::Show(QWidget* parent, MessageIcon icon, const QString& title,
                          const QString& text) {
  QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, title,
                  text, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("morvikMessageBox"));
  // Runs a nested event loop, so timers still fire while the box is open.
  box.exec();
}

}  // namespace morvik::panel
