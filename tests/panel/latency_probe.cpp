// Measures how late the panel's event loop handles an input-like event while a stream runs on the
// paced test pattern, for several frame rates, with the inspector closed, open on the source and
// open on "All models" (at 16 screen pixels per image pixel, a pixel pinned, its histograms
// counting; with it open it also times the readout's update and repaint for mouse moves over the
// zoomed image); then how long the "&Source" and "&Capture" entries that open something, and
// choosing a source, hold the panel's thread while a 1920 x 1080 stream runs. Prints one line
// per rate and per entry; asserts nothing.
// Usage: panel_latency_probe [seconds per rate]
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "panel/inspector_canvas.h"
#include "panel/inspector_window.h"
#include "panel/panel_dialog.h"
#include "panel/stream_menus.h"
#include "stream/controls.h"

namespace {

class SilentSink : public morvik::panel::MessageSink {
 public:
  void Show(QWidget*, morvik::panel::MessageIcon, const QString&, const QString&) override {}
};

}  // namespace

// Runs the probe for each rate and prints the worst and median lateness.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  struct Size {
    const char* width;
    const char* height;
  };
  // The inspector closed, open on the source, or open on "All models" (three more passes and the
  // tiles on the panel's thread four times a second).
  enum class Inspector { kClosed, kSource, kAllModels };
  for (const Inspector inspected : {Inspector::kClosed, Inspector::kSource, Inspector::kAllModels})
  for (const Size size : {Size{"640", "480"}, Size{"1920", "1080"}})
    for (int rate : {1, 5, 30, 60}) {
      SilentSink sink;
      morvik::Cmorvik_zi1Dlg panel("pattern:rate=" + std::to_string(rate));
      panel.setMessageSink(&sink);
      panel.show();
      namespace c = morvik::control;
      for (int id : {c::kCameraWidth, c::kImageWidth}) {
        qobject_cast<QLineEdit*>(panel.control(id))->setText(QString::fromLatin1(size.width));
      }
      for (int id : {c::kCameraHeight, c::kImageHeight}) {
        qobject_cast<QLineEdit*>(panel.control(id))->setText(QString::fromLatin1(size.height));
      }
      panel.OnOpenVideo();
      std::vector<double> hover;
      if (inspected != Inspector::kClosed) {
        panel.OpenInspector(inspected == Inspector::kAllModels ? morvik::Stage::AllModels
                                                                : morvik::Stage::Source);
        morvik::InspectorWindow* inspector = panel.inspector();
        inspector->resize(1280, 900);
        inspector->SetLevel(16);
        QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
        QApplication::sendEvent(inspector, &home);
      }
      std::vector<double> late;
      QElapsedTimer run;
      run.start();
      int frames = 0;
      std::string lastRate;
      // The readout's update for a mouse move over the zoomed image, one image pixel apart, and
      // the canvas's repaint that follows it (before the quit, which closes the windows).
      const auto timeHover = [&] {
        morvik::InspectorWindow* inspector = panel.inspector();
        if (inspector == nullptr) return;
        morvik::ImageCanvas* canvas = inspector->canvas();
        for (int i = 0; i < 200; ++i) {
          const QPointF at(8 + 16 * (i % 40), 8 + 16 * (i / 40));
          QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton,
                           Qt::NoButton, Qt::NoModifier);
          QElapsedTimer moved;
          moved.start();
          QApplication::sendEvent(canvas, &move);
          canvas->repaint();
          hover.push_back(double(moved.nsecsElapsed()) / 1e6);
        }
        std::sort(hover.begin(), hover.end());
      };
      // Every 7 ms an event is posted; its lateness is the time until the loop runs it.
      QTimer poster;
      QObject::connect(&poster, &QTimer::timeout, [&] {
        QElapsedTimer posted;
        posted.start();
        QMetaObject::invokeMethod(
            &panel, [&late, posted] { late.push_back(double(posted.nsecsElapsed()) / 1e6); },
            Qt::QueuedConnection);
        const std::string now = panel.controller().settings().measuredFpsText;
        if (now != lastRate) ++frames, lastRate = now;
        if (run.elapsed() > seconds * 1000) {
          if (hover.empty()) timeHover();
          application.quit();
        }
      });
      poster.start(7);
      application.exec();
      poster.stop();
      panel.OnCancelButton();
      std::sort(late.begin(), late.end());
      std::printf(
          "%sx%s, rate %2d fps, inspector %s: %5d probes, %4d passes, lateness median %.2f ms, "
          "max %.2f ms",
          size.width, size.height, rate,
          inspected == Inspector::kClosed   ? "closed"
          : inspected == Inspector::kSource ? "open"
                                            : "open on All models",
          int(late.size()), frames,
          late.empty() ? 0.0 : late[late.size() / 2], late.empty() ? 0.0 : late.back());
      if (!hover.empty()) {
        std::printf("; readout and repaint on a mouse move median %.2f ms, max %.2f ms", hover[hover.size() / 2],
                    hover.back());
      }
      std::printf("\n");
    }
  // The entries that open a list or a dialog, each timed as the panel's thread spends it.
  {
    SilentSink sink;
    morvik::Cmorvik_zi1Dlg panel("pattern:rate=30,size=1920x1080");
    panel.setMessageSink(&sink);
    panel.show();
    namespace c = morvik::control;
    panel.OnOpenVideo();
    QTimer::singleShot(1000, &application, &QApplication::quit);
    application.exec();
    struct Timed {
      const char* name;
      std::function<void()> run;
    };
    morvik::panel::StreamMenus& menus = panel.streamMenus();
    const Timed entries[] = {
        {"Source menu opens (camera list)", [&] { emit menus.menu("&Source")->aboutToShow(); }},
        {"Open File... dialog", [&] { menus.OnCommand(c::kOpenFileMenu); }},
        {"GStreamer Pipeline... box", [&] { menus.OnCommand(c::kPipelineMenu); }},
        {"Capture Folder... dialog", [&] { menus.OnCommand(c::kCaptureFolderMenu); }},
    };
    for (const Timed& entry : entries) {
      std::vector<double> ms;
      for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        entry.run();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        const bool opened = !panel.findChildren<QDialog*>().isEmpty();
        if (std::string(entry.name).find("menu") == std::string::npos && !opened) {
          std::printf("%s: nothing opened\n", entry.name);
        }
        // The dialogs close again, the stream runs on in between.
        for (QDialog* d : panel.findChildren<QDialog*>()) d->reject();
        QTimer::singleShot(100, &application, &QApplication::quit);
        application.exec();
      }
      std::sort(ms.begin(), ms.end());
      std::printf("%s: median %.2f ms, max %.2f ms of the panel's thread\n", entry.name,
                  ms[ms.size() / 2], ms.back());
    }
    // Choosing a source while the stream runs: how long the choice holds the panel's thread (a
    // source that opens within the choice's grace takes over in it), and how long until the new
    // source runs or has been refused, while the stream goes on meanwhile.
    const std::pair<const char*, std::vector<std::string>> choices[] = {
        {"Choose a missing file while running", {"file:/nonexistent/clip.avi"}},
        {"Choose another pattern while running",
         {"pattern:rate=30,size=1280x720", "pattern:rate=30,size=1920x1080"}},
    };
    for (const auto& [name, texts] : choices) {
      std::vector<double> held, until;
      for (int i = 0; i < 6; ++i) {
        QElapsedTimer t;
        t.start();
        menus.session().ChooseSource(texts[size_t(i) % texts.size()]);
        held.push_back(double(t.nsecsElapsed()) / 1e6);
        while (panel.controller().switching() && t.elapsed() < 10000) {
          QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        until.push_back(double(t.nsecsElapsed()) / 1e6);
        QTimer::singleShot(100, &application, &QApplication::quit);
        application.exec();
      }
      std::sort(held.begin(), held.end());
      std::sort(until.begin(), until.end());
      std::printf("%s: median %.2f ms, max %.2f ms of the panel's thread; done after median "
                  "%.2f ms\n",
                  name, held[held.size() / 2], held.back(), until[until.size() / 2]);
    }
    panel.OnCancelButton();
  }
  return 0;
}
