/*
 * Reads and writes the panel's kept choices as three values in the user's native settings. Load
 * and Save each open their own QSettings with the same scope and names and share the key
 * constants, so each finds what the other wrote; a change to one side must be made on both.
 */
#include "panel/kept_settings.h"

#include <QSettings>
#include <QStringList>

namespace morvik::panel {

namespace {

constexpr const char* kRecentKey = "sources/recent";
constexpr const char* kFolderKey = "capture/folder";
constexpr const char* kLosslessKey = "capture/losslessCopies";


}  // namespace

// A key that was never written gives an empty list, an empty folder or false, so a first start
// needs no special case.
KeptSettings QtSettingsStore::Load() {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                     QStringLiteral("MORVIK VEZU1"), QStringLiteral("morvik_zi1"));
  KeptSettings kept;
  for (const QString& text : settings.value(kRecentKey).toStringList()) {
    kept.recentSources.push_back(text.toStdString());
  }
  kept.captureFolder = settings.value(kFolderKey).toString().toStdString();
  kept.losslessCopies = settings.value(kLosslessKey, false).toBool();
  return kept;
}

void QtSettingsStore::Save(const KeptSettings& kept) {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                     QStringLiteral("MORVIK VEZU1"), QStringLiteral("morvik_zi1"));
  QStringList recent;
  for (const std::string& text : kept.recentSources) recent << QString::fromStdString(text);
  // The stored list is replaced as a whole, so an entry dropped from `kept` is gone here too.
  settings.setValue(kRecentKey, recent);
  settings.setValue(kFolderKey, QString::fromStdString(kept.captureFolder));
  settings.setValue(kLosslessKey, kept.losslessCopies);
}

}  // namespace morvik::panel
