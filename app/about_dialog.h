#pragma once

#include <QDialog>

#include "morvik_version.h"

namespace morvik {

// Texts of the About box.
inline constexpr const char* kAboutCaption = "About morvik_zi1";
inline constexpr const char* kMakerLine = "morvik_zi1 " MORVIK_VERSION ", by the MORVIK project";
inline constexpr const char* kNoticeLine = "Under the MIT License.";
// The color of picture 129 outside its drawing.
inline constexpr unsigned kPicturePlain = 0xefefef;

// The About box: picture 129, a line naming the maker, a notice line and OK.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace morvik
