#include "panel/finishing_window.h"

#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace morvik::panel {

bool WaitForRecordsWithNote(const std::function<bool()>& finished) {
  if (finished()) return true;
  QDialog window;
  window.setObjectName(QStringLiteral("finishingRecord"));
  window.setWindowTitle(QStringLiteral("MORVIK"));
  auto* layout = new QVBoxLayout(&window);
  auto* label = new QLabel(QString::fromUtf8(kFinishingRecordText), &window);
  layout->addWidget(label);
  QTimer check;
  check.setInterval(50);
  QObject::connect(&check, &QTimer::timeout, &window, [&] {
    if (finished()) window.accept();
  });
  check.start();
  // Esc and the window's close button reject it: the program ends without waiting.
  return window.exec() == QDialog::Accepted;
}

}  // namespace morvik::panel
