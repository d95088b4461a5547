#include "app/application.h"

#include <QCoreApplication>
#include <cstdlib>
#include <optional>

#include "app/about_dialog.h"
#include "app/end_on_signals.h"
#include "panel/finishing_window.h"
#include "panel/panel_dialog.h"

namespace morvik {

bool Cmorvik_zi1App::InitInstance(const std::string& sourceText) {
  // The home of per-user settings; nothing is stored there.
  QCoreApplication::setOrganizationName(QStringLiteral("MORVIK VEZU1"));
  Cmorvik_zi1Dlg panel(sourceText);
  panel.setAboutHandler([](QWidget* parent) {
    CAboutDlg about(parent);
    about.exec();
  });
  // A logout, `kill` or Ctrl+C in the terminal ends the panel as Esc does.
  std::optional<EndOnSignals> ending;
  ending.emplace(&panel);
  panel.exec();
  // From here a signal ends the program at once, as it would without the panel.
  ending.reset();
  // A recording's record waits for the digests of its videos; a window says so meanwhile. Esc
  // there ends the program at once, leaving the record written at the stop, marked incomplete.
  if (!panel::WaitForRecordsWithNote([&panel] { return !panel.RecordsPending(); })) {
    std::_Exit(0);
  }
  return false;
}

}  // namespace morvik
