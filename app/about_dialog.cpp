/*
 * Builds the modal About box entirely in its constructor: a masked picture, two lines of text and
 * a default OK button at fixed places. The children belong to the box through Qt's parent
 * ownership, so nothing is freed here, and OK ends the box through accept().
 */
#include "app/about_dialog.h"

#include <QBitmap>
#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "panel/dialog_units.h"
#include "panel/resources.h"

namespace morvik {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  panel::InitResources();
  setWindowTitle(QString::fromLatin1(kAboutCaption));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setModal(true);
  setFont(panel::DialogFont());
  // Measured from the font just set; taken before setFont, the sizes and positions below would
  // follow another font.
  const panel::BaseUnits units = panel::BaseUnitsOf(font());
  setFixedSize(panel::DluRect(0, 0, 201, 123, units).size());

  // Picture 129 takes its bitmap's own size, which reaches under the texts and the button; its
  // plain part lets the box's own background show there.
  auto* picture = new QLabel(this);
  QPixmap pixmap(QStringLiteral(":/morvik/picture129.png"));
  pixmap.setMask(pixmap.createMaskFromColor(QColor(kPicturePlain), Qt::MaskInColor));
  picture->setPixmap(pixmap);
  picture->setObjectName(QStringLiteral("picture129"));
  // Only the corner of this rectangle is used; its 187 by 81 units give way to the pixmap's own
  // size.
  const QRect at = panel::DluRect(7, 7, 187, 81, units);
  picture->setGeometry(at.x(), at.y(), pixmap.width(), pixmap.height());

  // Siblings stack in creation order, so the texts and the button, made after the picture, lie
  // over it.
  auto* maker = new QLabel(QString::fromUtf8(kMakerLine), this);
  maker->setObjectName(QStringLiteral("maker"));
  maker->setTextFormat(Qt::PlainText);
  maker->setGeometry(panel::DluRect(7, 89, 179, 8, units));

  auto* notice = new QLabel(QString::fromUtf8(kNoticeLine), this);
  notice->setObjectName(QStringLiteral("notice"));
  notice->setTextFormat(Qt::PlainText);
  notice->setGeometry(panel::DluRect(7, 106, 88, 8, units));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  ok->setGeometry(panel::DluRect(144, 100, 50, 16, units));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  ok->setFocus();
}

}  // namespace morvik
