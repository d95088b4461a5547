#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel/message_sink.h"
#include "panel/panel_dialog.h"

namespace morvik::testing {

// Catches the panel's messages instead of showing them.
class RecordingSink : public panel::MessageSink {
 public:
  struct Shown {
    panel::MessageIcon icon;
    QString title;
    QString text;
  };
  std::vector<Shown> shown;
  // Runs while a message is "open", as the message box's own event loop would.
  std::function<void()> during;

  void Show(QWidget*, panel::MessageIcon icon, const QString& title, const QString& text) override {
    shown.push_back({icon, title, text});
    if (during) during();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Shown& s : shown) out.push_back(s.text.toStdString());
    return out;
  }
};

// A shown, active panel on a source, with its messages caught.
struct PanelFixture {
  RecordingSink sink;
  std::unique_ptr<Cmorvik_zi1Dlg> panel;

  explicit PanelFixture(const std::string& source = "pattern:fast") {
    panel = std::make_unique<Cmorvik_zi1Dlg>(source);
    panel->setMessageSink(&sink);
    panel->show();
    panel->activateWindow();
    (void)QTest::qWaitForWindowActive(panel.get(), 2000);
  }
  ~PanelFixture() {
    if (panel) panel->setMessageSink(nullptr);
    panel.reset();
  }

  QLineEdit* edit(int id) const { return qobject_cast<QLineEdit*>(panel->control(id)); }
  QComboBox* list(int id) const { return qobject_cast<QComboBox*>(panel->control(id)); }
  QPushButton* button(int id) const { return qobject_cast<QPushButton*>(panel->control(id)); }
  QLabel* frame(int id) const { return qobject_cast<QLabel*>(panel->control(id)); }
  // True once the panel has ended (exec would have returned).
  bool ended() const { return !panel->isVisible(); }
};

}  // namespace morvik::testing
