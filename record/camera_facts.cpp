/*
 * Opens the camera a source text names, reads each listed control as text and keeps it as a number
 * or a string for a record. An empty optional means no camera could be asked; an empty list means
 * an opened camera gave no values.
 */
#include "record/camera_facts.h"

#include <cstdlib>
#include <memory>

#include "source/source_text.h"
#ifdef MORVIK_HAVE_V4L2
#include "source/camera_controls.h"
#endif

namespace morvik {

std::optional<std::vector<ControlValue>> CameraControlValues(const std::string& sourceText) {
  const ParsedSource parsed = ParseSourceText(sourceText);
  if (!parsed.description || parsed.description->kind != SourceKind::Camera) return std::nullopt;
#ifdef MORVIK_HAVE_V4L2
  std::string error;
  const std::unique_ptr<CameraControls> controls =
      CameraControls::Open(parsed.description->cameraIndex, error);
  if (!controls) return std::nullopt;
  std::vector<ControlValue> values;
  for (const CameraControl& c : controls->List()) {
    if (c.kind == ControlKind::Button || c.kind == ControlKind::Other) continue;
    std::string text;
    // A control that cannot be read (one that can only be written) has no value to give.
    if (!controls->Get(c, text, error)) continue;
    ControlValue v;
    v.name = c.name;
    v.id = c.id;
    v.group = c.group;
    v.kind = ControlKindName(c.kind);
    if (c.kind == ControlKind::String) {
      v.value = text;
    } else {
      // A menu control reads as the index of its entry: the text "2" gives the number 2, and the
      // label becomes the entry listed under 2.
      const int64_t number = std::strtoll(text.c_str(), nullptr, 10);
      v.value = number;
      for (const auto& [index, entry] : c.menu) {
        if (index == number) v.label = entry;
      }
    }
    values.push_back(std::move(v));
  }
  return values;
#else
  return std::nullopt;
#endif
}

}  // namespace morvik
