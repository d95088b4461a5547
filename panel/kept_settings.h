#pragma once

#include <QString>

#include "stream/source_session.h"

namespace morvik::panel {

// The kept choices in the user's settings (QSettings under "MORVIK VEZU1"): the recent sources,
// the capture folder and "Lossless Copies", nothing else.
class QtSettingsStore : public SettingsStore {
 public:
  KeptSettings Load() override;
  void Save(const KeptSettings& kept) override;
};

}  // namespace morvik::panel
