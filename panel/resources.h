#pragma once

namespace morvik::panel {

// Registers the program's icon and pictures (":/morvik/..."); safe to call more than once.
void InitResources();

}  // namespace morvik::panel
