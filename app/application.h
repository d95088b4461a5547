#pragma once

#include <string>

namespace morvik {

// The application: starts the main panel, runs it modally and ends when it ends.
class Cmorvik_zi1App {
 public:
  // The start-up routine: runs the panel on the given source until the panel ends. Always
  // returns false: there is no message loop after the panel.
  bool InitInstance(const std::string& sourceText);
};

}  // namespace morvik
