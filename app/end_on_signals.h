#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QDialog;
class QSocketNotifier;

namespace morvik {

// Ends the panel as its cancel command does when the process is asked to end (SIGTERM from a
// logout or `kill`, SIGINT from Ctrl+C in the terminal that started it, SIGHUP when that
// terminal goes): the source is released and a recording is closed with its record. Boxes open
// over the panel are closed first. The handlers act once: a second signal ends the process at
// once. A signal ignored when the program starts (nohup, a shell's background job) stays
// ignored. One at a time in a process.
class EndOnSignals : public QObject {
 public:
  // Installs the handlers for `panel`; a process that cannot have them runs without.
  explicit EndOnSignals(QDialog* panel);
  // Puts back the handlers that were there before.
  ~EndOnSignals() override;
  EndOnSignals(const EndOnSignals&) = delete;
  EndOnSignals& operator=(const EndOnSignals&) = delete;

  // The signal that asked the process to end; 0 while none has.
  int received() const { return received_; }

 private:
  void OnSignal();
  void EndPanel();

  QPointer<QDialog> panel_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer retry_;
  int received_ = 0;
};

}  // namespace morvik
