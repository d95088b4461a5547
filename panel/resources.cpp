#include "panel/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function in the global namespace.
static void InitMorvikResources() {
  Q_INIT_RESOURCE(morvik);
}

namespace morvik::panel {

void InitResources() {
  static const bool done = [] {
    InitMorvikResources();
    return true;
  }();
  (void)done;
}

}  // namespace morvik::panel
