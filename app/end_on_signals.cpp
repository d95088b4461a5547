#include "app/end_on_signals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace morvik {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The handler's end of the pair, and the handlers found at start.
int writeEnd = -1;
int readEnd = -1;
struct sigaction before[std::size(kSignals)];

// Only what is safe in a signal handler: the signal's number goes down the pair.
void Handler(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = write(writeEnd, &number, 1);
  errno = saved;
}

}  // namespace

EndOnSignals::EndOnSignals(QDialog* panel) : panel_(panel) {
  int ends[2];
  if (writeEnd >= 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
    return;
  }
  writeEnd = ends[0];
  readEnd = ends[1];
  notifier_ = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &EndOnSignals::OnSignal);
  retry_.setInterval(50);
  connect(&retry_, &QTimer::timeout, this, &EndOnSignals::EndPanel);
  struct sigaction action = {};
  action.sa_handler = Handler;
  sigemptyset(&action.sa_mask);
  // Once: the next signal finds the default action again.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], nullptr, &before[i]);
    // A signal ignored from the start stays ignored (nohup, a shell's background job).
    if (before[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
  }
}

EndOnSignals::~EndOnSignals() {
  if (notifier_ == nullptr) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &before[i], nullptr);
  close(writeEnd);
  close(readEnd);
  writeEnd = readEnd = -1;
}

void EndOnSignals::OnSignal() {
  unsigned char number = 0;
  while (read(readEnd, &number, 1) == 1) {
    if (received_ == 0) received_ = number;
  }
  // The other handlers act once too: whichever signal comes next ends the process.
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (before[i].sa_handler != SIG_IGN) std::signal(kSignals[i], SIG_DFL);
  }
  EndPanel();
}

void EndOnSignals::EndPanel() {
  if (panel_ == nullptr || !panel_->isVisible()) {
    retry_.stop();
    return;
  }
  // A box over the panel is answered as its close button would; the panel takes its cancel
  // command only once no box holds it (a box of the data exchange does), so it is tried again.
  for (int i = 0; i < 8; ++i) {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr || box == panel_) break;
    if (auto* dialog = qobject_cast<QDialog*>(box)) {
      dialog->reject();
    } else {
      box->close();
    }
    if (box->isVisible()) break;
  }
  panel_->reject();
  if (panel_ != nullptr && panel_->isVisible()) {
    if (!retry_.isActive()) retry_.start();
  } else {
    retry_.stop();
  }
}

}  // namespace morvik
