// The main panel's layout: its controls, view frames, labels and notes at their places in dialog
// units, in tab order, and the widgets built from them.
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <iterator>

#include "panel/dialog_units.h"
#include "panel/panel_dialog.h"
#include "panel/static_controls.h"
#include "stream/controls.h"

namespace morvik {

namespace {

namespace c = control;
using panel::ShowFromStart;

// Selects the widget BuildWorkingControls makes: a push button, an editable combo box for List, or
// a line edit. The two ReadOnly kinds take the same path and cannot be typed into; DigitsEdit can.
enum class Kind { Button, Edit, DigitsEdit, ReadOnlyDigitsEdit, ReadOnlyEdit, List };

// One working control. The id is its key in controls_ and ends its object name; text is used for
// buttons alone. The rectangle is in dialog units from the corner of client_, so the menu bar's
// height does not enter it.
struct WorkingControl {
  Kind kind;
  int id;
  const char* text;
  int x, y, width, height;
};

// The working controls in template order, which is the tab order.
constexpr WorkingControl kWorkingControls[] = {
    {Kind::Button, c::kOpenVideo, "Open Video", 206, 7, 44, 16},
    {Kind::Button, c::kCapture, "Capture", 252, 7, 41, 16},
    {Kind::Button, c::kCloseVideo, "Close Video", 295, 7, 44, 16},
    {Kind::Button, c::kExit, "Exit", 341, 7, 33, 16},
    {Kind::List, c::kColorModelList, "", 472, 11, 100, 12},
    {Kind::DigitsEdit, c::kCameraWidth, "", 44, 193, 31, 12},
    {Kind::DigitsEdit, c::kCameraHeight, "", 76, 193, 31, 12},
    {Kind::DigitsEdit, c::kFramesPerSecond, "", 108, 193, 31, 12},
    {Kind::DigitsEdit, c::kImageWidth, "", 44, 207, 31, 12},
    {Kind::DigitsEdit, c::kImageHeight, "", 76, 207, 31, 12},
    {Kind::List, c::kColorFormatList, "", 141, 207, 61, 12},
    {Kind::DigitsEdit, c::kDifferencePercent, "", 424, 170, 21, 12},
    {Kind::DigitsEdit, c::kSobelX, "", 503, 170, 21, 12},
    {Kind::DigitsEdit, c::kSobelY, "", 545, 170, 21, 12},
    {Kind::ReadOnlyDigitsEdit, c::kMeasuredFps, "", 108, 207, 31, 12},
    {Kind::ReadOnlyEdit, c::kStatus, "", 141, 193, 61, 12},
};

struct Frame {
  int id;
  const char* text;
  int x, y, width, height;
};

// The right-hand frames end at 379 + 197 = 576, which leaves 7 of the panel's 583 units, the same
// margin as on the left.
constexpr Frame kViewFrames[] = {
    {c::kSourceFrame, kSourceCaption, 7, 25, 197, 136},
    {c::kColorFrame, "Video Source -> Color Modle", 379, 25, 197, 136},
    {c::kEdgeFrame, "Color Model -> Edge Detection", 379, 185, 197, 136},
};

enum class LabelKind { Left, Centred, Right, Group };

struct Label {
  LabelKind kind;
  const char* text;
  int x, y, width, height;
};

constexpr Label kLabels[] = {
    {LabelKind::Centred, "Video Source", 71, 15, 57, 9},
    {LabelKind::Right, "MORVIK Color Model", 379, 14, 88, 9},
    {LabelKind::Centred, "TAL Matrix (to developed)", 227, 31, 123, 9},
    {LabelKind::Group, "Configuration", 7, 170, 198, 54},
    {LabelKind::Centred, "Width", 45, 182, 27, 9},
    {LabelKind::Centred, "Height", 78, 182, 27, 9},
    {LabelKind::Centred, "FPS", 111, 182, 27, 9},
    {LabelKind::Centred, "Color", 151, 182, 27, 9},
    {LabelKind::Right, "Camera", 10, 194, 31, 10},
    {LabelKind::Right, "Image", 10, 208, 31, 10},
    {LabelKind::Group, "Difference", 379, 164, 77, 20},
    {LabelKind::Left, "% Difer. :", 381, 173, 35, 9},
    {LabelKind::Left, "%", 446, 173, 11, 10},
    {LabelKind::Group, "Sobel", 466, 164, 108, 20},
    {LabelKind::Left, "X:", 488, 173, 10, 9},
    {LabelKind::Left, "Y:", 530, 173, 10, 9},
    {LabelKind::Group, "Notes", 7, 229, 214, 59},
};

// The notes block: five lines of 203 x 9 from 14, 239; the line of dashes is centred.
constexpr const char* kNotes[] = {
    "% Difer. = Percentage threshold of the maximum difference between adjacent pixels",
    "if  the max of (P(x,y)\u2013P(xi, yj)) > %Difer. then 0, else 1",
    "---      -----      -----      ---",
    "if number of channels != 1 then fun(difference), [Color=RGB]",
    "else if number of channels == 1 then fun(Sobel). [Color=BW]",
};
// Zero-based index into kNotes, so 2 is the line of dashes. It must move with that line when notes
// are added or removed above it.
constexpr int kCentredNote = 2;
constexpr int kNotesX = 14, kNotesY = 239, kNotesWidth = 203, kNoteHeight = 9;

constexpr int kPanelWidth = 583;
constexpr int kPanelHeight = 328;

// Places a widget at a rectangle given in dialog units.
void Place(QWidget* w, int x, int y, int width, int height, panel::BaseUnits units) {
  w->setGeometry(panel::DluRect(x, y, width, height, units));
}

}  // namespace

// The order matters: the font gives units_, from which the later rectangles are computed; the menu
// bar must be filled before its height is asked for; and client_ must exist before the three
// builders, since it is the parent of all they create.
void Cmorvik_zi1Dlg::BuildLayout() {
  setWindowTitle(QString::fromLatin1(kApplicationName));
  // CustomizeWindowHint drops the platform's default title-bar buttons, leaving just the ones
  // named here. No maximize button is among them, which fits the fixed size set below.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(panel::DialogFont());
  units_ = panel::BaseUnitsOf(font());

  menuBar_ = new QMenuBar(this);
  BuildMenus();

  client_ = new QWidget(this);
  const QRect clientRect = panel::DluRect(0, 0, kPanelWidth, kPanelHeight, units_);
  const int menuHeight = menuBar_->sizeHint().height();
  menuBar_->setGeometry(0, 0, clientRect.width(), menuHeight);
  // The client area starts below the menu bar and the window grows by the same height, so the
  // places of the controls inside client_ do not depend on the menu.
  client_->setGeometry(0, menuHeight, clientRect.width(), clientRect.height());
  setFixedSize(clientRect.width(), clientRect.height() + menuHeight);
  move(0, 0);

  BuildWorkingControls();
  BuildFrames();
  BuildLabelsAndNotes();

  QIcon icon;
  for (int size : {48, 32, 16}) icon.addFile(QStringLiteral(":/morvik/icon%1.png").arg(size));
  setWindowIcon(icon);
}

void Cmorvik_zi1Dlg::BuildWorkingControls() {
  QWidget* previous = nullptr;
  for (const WorkingControl& wc : kWorkingControls) {
    QWidget* w = nullptr;
    switch (wc.kind) {
      case Kind::Button: {
        auto* button = new QPushButton(QString::fromUtf8(wc.text), client_);
        // A push button with the focus is the default button, so Enter presses it; elsewhere
        // "Exit" is.
        button->setAutoDefault(true);
        button->setDefault(wc.id == c::kExit);
        const int id = wc.id;
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        w = button;
        break;
      }
      case Kind::List: {
        auto* list = new QComboBox(client_);
        // An editable list has the line edit that the code below wires up; for one that is not
        // editable, lineEdit() would return null.
        list->setEditable(true);
        list->setInsertPolicy(QComboBox::NoInsert);
        list->setCompleter(nullptr);
        list->setMaxVisibleItems(10);
        QLineEdit* field = list->lineEdit();
        connect(field, &QLineEdit::textChanged, field, &QWidget::setToolTip);
        // A chosen entry shows from its first character, like every text the program puts there.
        connect(list, &QComboBox::activated, field, [field] { ShowFromStart(field); });
        // Only the operator's choices are notifications; selections made by the program are not.
        if (wc.id == c::kColorFormatList) {
          connect(list, &QComboBox::activated, this, &Cmorvik_zi1Dlg::OnColorFormatChange);
        } else {
          // The other list in the table is the color model's. A third list added there would land
          // in this branch too.
          connect(list, &QComboBox::activated, this, &Cmorvik_zi1Dlg::OnColorModelChange);
        }
        // The line edit is a widget of its own, so a filter on the list alone would miss the
        // events sent to it.
        list->lineEdit()->installEventFilter(this);
        // The wheel turns a list only while it has the focus.
        list->installEventFilter(this);
        w = list;
        break;
      }
      case Kind::DigitsEdit:
      case Kind::ReadOnlyDigitsEdit:
      case Kind::ReadOnlyEdit: {
        auto* edit = new QLineEdit(client_);
        edit->setReadOnly(wc.kind != Kind::DigitsEdit);
        if (edit->isReadOnly()) panel::ShowAsReadOnly(edit);
        edit->setMaxLength(32767);
        edit->installEventFilter(this);
        // The digits of a field the user types into fit it; its tooltip is free to explain it.
        if (edit->isReadOnly()) connect(edit, &QLineEdit::textChanged, edit, &QWidget::setToolTip);
        const int id = wc.id;
        // textEdited is sent for typing but not for setText, so values the program writes into a
        // field are not noted as edits.
        connect(edit, &QLineEdit::textEdited, this, [this, id] { exchange_.NoteEdited(id); });
        w = edit;
        break;
      }
      case Kind::Edit:
        break;
    }
    if (w == nullptr) continue;
    w->setObjectName(QStringLiteral("control%1").arg(wc.id));
    // StrongFocus takes Tab and clicks but leaves out the wheel, which would otherwise hand a
    // combo box the focus when the user scrolls over it.
    w->setFocusPolicy(Qt::StrongFocus);
    Place(w, wc.x, wc.y, wc.width, wc.height, units_);
    controls_[wc.id] = w;
    tabOrder_.append(w);
    // Each control is chained to the one before it, so the table's order becomes the Tab order.
    if (previous != nullptr) setTabOrder(previous, w);
    previous = w;
  }
}

// Puts the frames on client_ and enters them in controls_ under their numbers. Only the view
// frames get the event filter, through which a double-click on them reaches the panel.
void Cmorvik_zi1Dlg::BuildFrames() {
  for (const Frame& f : kViewFrames) {
    auto* frame = new panel::BoxFrame(QString::fromUtf8(f.text), client_);
    frame->setObjectName(QStringLiteral("control%1").arg(f.id));
    Place(frame, f.x, f.y, f.width, f.height, units_);
    controls_[f.id] = frame;
    frame->installEventFilter(this);
  }
  // The placeholder frames, two columns of six.
  constexpr int kPlaceholderY[] = {46, 92, 138, 184, 230, 276};
  // Row i = 0 gives "PYRH1" (1005) at x 225 and "ObjectH1" (1011) at x 292; row 5 gives 1010 and
  // 1016. A seventh row would number its left frame 1011 and overwrite that entry in controls_.
  // Rows are 46 units apart and 45 high, so one unit stays free between them.
  for (int i = 0; i < 6; ++i) {
    const QString texts[2] = {QStringLiteral("PYRH%1").arg(i + 1),
                              QStringLiteral("ObjectH%1").arg(i + 1)};
    const int ids[2] = {1005 + i, 1011 + i};
    const int xs[2] = {225, 292};
    for (int column = 0; column < 2; ++column) {
      auto* frame = new panel::BoxFrame(texts[column], client_);
      frame->setObjectName(QStringLiteral("control%1").arg(ids[column]));
      Place(frame, xs[column], kPlaceholderY[i], 60, 45, units_);
      controls_[ids[column]] = frame;
    }
  }
}

void Cmorvik_zi1Dlg::BuildLabelsAndNotes() {
  for (const Label& l : kLabels) {
    if (l.kind == LabelKind::Group) {
      auto* group = new panel::TitledFrame(QString::fromUtf8(l.text), client_);
      Place(group, l.x, l.y, l.width, l.height, units_);
      // Group boxes lie under the controls they surround.
      group->lower();
      continue;
    }
    auto* label = new QLabel(QString::fromUtf8(l.text), client_);
    label->setTextFormat(Qt::PlainText);
    Qt::Alignment align = Qt::AlignLeft;
    if (l.kind == LabelKind::Centred) align = Qt::AlignHCenter;
    if (l.kind == LabelKind::Right) align = Qt::AlignRight;
    label->setAlignment(align | Qt::AlignTop);
    Place(label, l.x, l.y, l.width, l.height, units_);
  }

  // The notes wrap inside their block, which keeps the template's size and scrolls.
  QStringList notes;
  // One note contains an en dash, which fromLatin1 would garble, so the lines are read as UTF-8.
  for (const char* line : kNotes) notes.append(QString::fromUtf8(line));
  auto* notesBlock = new panel::NotesBlock(notes, {kCentredNote}, client_);
  notesBlock->setObjectName(QStringLiteral("notes"));
  const int noteCount = int(std::size(kNotes));
  // Five notes of 9 units make 45, so the block runs from y 239 to 284, inside the "Notes" box
  // that ends at 229 + 59 = 288. Lines that wrap add no height; NotesBlock scrolls them.
  Place(notesBlock, kNotesX, kNotesY, kNotesWidth, kNoteHeight * noteCount, units_);

  // Picture 131 takes its bitmap's own size.
  auto* picture = new QLabel(client_);
  const QPixmap pixmap(QStringLiteral(":/morvik/picture131.png"));
  picture->setPixmap(pixmap);
  picture->setObjectName(QStringLiteral("picture131"));
  // Only the corner of this rectangle is used: 69 x 30 has no effect on the label's size. A pixmap
  // that fails to load is null and measures 0 x 0, so the label would then show nothing.
  const QRect at = panel::DluRect(7, 291, 69, 30, units_);
  picture->setGeometry(at.x(), at.y(), pixmap.width(), pixmap.height());
}

}  // namespace morvik
