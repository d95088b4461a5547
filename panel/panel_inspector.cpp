// The panel's "&View" menu, the inspector it opens, pause and step, and the explanations the
// panel's lists and fields carry as tooltips.
#include <QAction>
#include <algorithm>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include "panel/inspector_window.h"
#include "panel/menu_table.h"
#include "pixel/ops.h"
#include "panel/panel_dialog.h"
#include "panel/stream_menus.h"
#include "stream/controls.h"

namespace morvik {

namespace c = control;

// Menu entries, buttons and the inspector all issue plain command numbers, which meet in
// OnCommand. The menus come from a table. What each action and inspector button offers is not
// stored here but derived again from the controller's phase and pause flag in UpdateCommandStates,
// when a menu opens, when the inspector is opened and after a pass. The inspector is made on first
// demand and works on the panel's own controller. The menu bar must exist before BuildMenus, and
// the controls before AddExplanationTips.
void Cmorvik_zi1Dlg::BuildMenus() {
  std::map<std::string, QMenu*> menus;
  for (const panel::MenuEntry& entry : panel::MenuTable()) {
    // The reference points into the map, so storing the new menu here makes later entries with the
    // same title join it, even when they are not adjacent in the table.
    QMenu*& menu = menus[entry.menu];
    if (menu == nullptr) {
      menu = menuBar_->addMenu(QString::fromUtf8(entry.menu));
      // What the menu offers follows the stream's state when it opens.
      connect(menu, &QMenu::aboutToShow, this, &Cmorvik_zi1Dlg::UpdateCommandStates);
    }
    // A place for entries made when the menu opens: the source menus fill it.
    if (entry.text[0] == '\0') continue;
    QAction* action = menu->addAction(QString::fromUtf8(entry.text));
    action->setData(entry.command);
    if (entry.shortcut[0] != '\0') action->setShortcut(QKeySequence(QString::fromUtf8(entry.shortcut)));
    action->setCheckable(entry.checkable);
    if (entry.tip[0] != '\0') action->setToolTip(QString::fromUtf8(entry.tip));
    const int command = entry.command;
    // The number is captured by value because the action outlives this loop's variables.
    connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
    menuActions_[command] = action;
  }
  // Qt leaves the tooltips of menu actions hidden unless the menu asks for them.
  for (auto& [title, menu] : menus) menu->setToolTipsVisible(true);
}

InspectorWindow* Cmorvik_zi1Dlg::inspector() const {
  // The guarded pointer turns null when the window is destroyed, so callers get null and not a
  // stale address.
  return inspector_.data();
}

QAction* Cmorvik_zi1Dlg::menuAction(int command) const {
  const auto it = menuActions_.find(command);
  return it == menuActions_.end() ? nullptr : it->second;
}

void Cmorvik_zi1Dlg::UpdateCommandStates() {
  const StreamPhase phase = controller_->phase();
  const bool paused = controller_->paused();
  panel::MenuFacts facts;
  facts.phase = phase;
  facts.paused = paused;
  // Without the source menus the facts hold only the phase and the pause flag.
  if (streamMenus_) streamMenus_->AddFacts(facts);
  for (const auto& [command, action] : menuActions_) {
    const panel::CommandState state = panel::MenuCommandState(command, facts);
    action->setEnabled(state.enabled);
    // setChecked does not emit triggered, so refreshing a check mark cannot run its command.
    if (action->isCheckable()) action->setChecked(state.checked);
  }
  if (inspector_) {
    inspector_->SetCommandStates(
        panel::MenuCommandState(c::kPauseMenu, phase, paused).enabled, paused,
        panel::MenuCommandState(c::kStepMenu, phase, paused).enabled);
  }
}

void Cmorvik_zi1Dlg::OnInspectorMenu() {
  if (!Accepting()) return;
  // An existing inspector is handed its own stage back, so this command raises it without changing
  // what it shows.
  OpenInspector(inspector_ ? inspector_->stage() : Stage::Source);
}

void Cmorvik_zi1Dlg::OpenInspector(Stage stage) {
  if (!Accepting()) return;
  if (!inspector_) {
    // The panel is the parent and deletes the window with itself. The callback sends the
    // inspector's buttons through the same OnCommand as the menus.
    inspector_ = new InspectorWindow(*controller_, [this](int command) { OnCommand(command); },
                                     this);
    // Beside the panel where the screen has room, else below it, else over it.
    const QRect screen = this->screen() != nullptr ? this->screen()->availableGeometry() : QRect();
    // With no screen the rectangle is null and the window keeps its default position.
    if (!screen.isNull()) {
      const QPoint beside = frameGeometry().topRight() + QPoint(8, 0);
      const QPoint below = frameGeometry().bottomLeft() + QPoint(0, 8);
      QPoint at = frameGeometry().topLeft() + QPoint(40, 40);
      if (screen.contains(QRect(beside, inspector_->size()))) {
        at = beside;
      } else if (screen.bottom() - below.y() >= 480) {
        // Below, as tall as the screen leaves room for.
        at = below;
        // On a screen whose last row is 1079, with below.y() at 560, 519 rows remain: enough for
        // the 480 asked above, and the height is capped at 479. From 600 on only 479 remain, and
        // the window goes over the panel instead.
        inspector_->resize(std::min(inspector_->width(), screen.right() - below.x()),
                           std::min(inspector_->height(), screen.bottom() - below.y() - 40));
      }
      // Placement happens only when the window is made; opening it again leaves it where the user
      // moved it.
      inspector_->move(at);
    }
  }
  inspector_->SetStage(stage);
  inspector_->show();
  inspector_->raise();
  inspector_->activateWindow();
  // A newly made inspector has not had its button states from the panel yet.
  UpdateCommandStates();
}

void Cmorvik_zi1Dlg::OnPauseMenu() {
  if (!Accepting()) return;
  const bool pause = !controller_->paused();
  // Pausing depends on the phase, asked as if not paused; resuming has no such condition, so a
  // paused stream can be released in whatever phase it is.
  if (pause && panel::MenuCommandState(c::kPauseMenu, controller_->phase(), false).enabled) {
    controller_->SetPaused(true);
  } else if (!pause) {
    controller_->SetPaused(false);
    // Resuming schedules the next step itself; clearing the flag is not relied on to restart the
    // loop.
    KickLoop();
  }
  if (inspector_) inspector_->OnPass();
}

void Cmorvik_zi1Dlg::OnStepMenu() {
  if (!Accepting() || !controller_->paused()) return;
  // The step is requested before the loop is scheduled, so the timer's next run finds the request.
  controller_->StepFrame();
  KickLoop();
}

void Cmorvik_zi1Dlg::OnPassDone() {
  // A pass, a rerun or a release may change what the commands offer.
  UpdateCommandStates();
  if (inspector_) inspector_->OnPass();
}

void Cmorvik_zi1Dlg::RerunIfPaused() {
  // A stream that is not paused is left alone here.
  if (controller_->paused()) controller_->RerunFrozen();
}

bool Cmorvik_zi1Dlg::ViewDoubleClicked(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonDblClick) return false;
  const std::pair<int, Stage> frames[] = {
      {c::kSourceFrame, Stage::Source}, {c::kColorFrame, Stage::Color}, {c::kEdgeFrame, Stage::Edges}};
  for (const auto& [id, stage] : frames) {
    if (watched == control(id)) {
      OpenInspector(stage);
      // The event counts as handled even when OpenInspector declines because the panel is not
      // accepting commands.
      return true;
    }
  }
  return false;
}

void Cmorvik_zi1Dlg::AddExplanationTips() {
  // The color-model list holds its entries in the order of the settings' tables.
  if (auto* list = qobject_cast<QComboBox*>(control(c::kColorModelList))) {
    // Both bounds are needed: the list may hold more entries than the table has codes, and the
    // index is used on both.
    for (int i = 0; i < list->count() && i < int(settings_.colorModelCodes.size()); ++i) {
      const char* tip = "";
      // The tip is chosen by the code stored at this position, not by the position, so reordering
      // the table keeps tips and entries together.
      switch (settings_.colorModelCodes[size_t(i)]) {
        case kRelativeRgbLevels:
          tip = "Each level over the product of the other two (as fractions of 255), through "
                "the arc tangent: the byte is 162 times the angle, truncated; zero levels have "
                "fixed angles. One channel: the largest level's angle.";
          break;
        case kMaxOfRgbLevel:
          tip = "Levels rescaled to the brightest one, m: s = 65025 div m and each level becomes "
                "(level \u00b7 s) div 255; a pixel with m of 10 or less turns black.";
          break;
        case kMinOfRgbLevel:
          tip = "The smallest of the three levels, in every channel of the color image.";
          break;
        default:
          break;
      }
      list->setItemData(i, QString::fromUtf8(tip), Qt::ToolTipRole);
    }
  }
  const std::pair<int, const char*> fields[] = {
      {c::kDifferencePercent,
       "Difference detector (three channels): per channel, the mean of the eight neighbours; "
       "an edge (0) when the pixel or a neighbour lies farther from the mean than this percent "
       "of it, else 255. 0 counts as 5."},
      {c::kSobelX,
       "Sobel (gray images): the x order of the first derivative, which is the y order of the "
       "second; the edge byte is |first + second|, saturated to 0..255."},
      {c::kSobelY,
       "Sobel (gray images): the y order of the first derivative, which is the x order of the "
       "second; 3 x 3 aperture."},
  };
  for (const auto& [id, tip] : fields) {
    // These fields are editable, and BuildLayout ties tooltips to the text only for read-only
    // fields, so typing does not overwrite the explanation.
    if (QWidget* w = control(id)) w->setToolTip(QString::fromUtf8(tip));
  }
}

}  // namespace morvik
