#include "app/application.h"

#include <QCoreApplication>

#include "app/about_dialog.h"
#include "app/end_on_signals.h"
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
  const EndOnSignals ending(&panel);
  panel.exec();
  return false;
}

}  // namespace morvik
