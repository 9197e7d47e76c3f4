/*
 * Builds the fixed-size version dialog entirely in its constructor, placing member widgets by
 * dialog units measured from the font.
 */
#include "ui/about_dlg.h"

#include "generated/version.h"
#include "ui/dialog_units.h"
#include "ui/program_icon.h"

namespace tarnel {

CAboutDlg::CAboutDlg(QWidget* parent) : CDialogBase(parent) {
  setWindowTitle(QStringLiteral("Tarnelのﾊﾞｰｼﾞｮﾝ情報"));
  setFont(ProportionalDialogFont(9));
  // Measured after setFont, since every position and size below scales with this font.
  const DialogBaseUnits units = BaseUnitsOf(font());
  setFixedSize(DialogUnitsToSize(units, 235, 55));

  // The children are members, destroyed before the base widget, so each leaves its parent before
  // Qt would delete it.
  m_icon.setParent(this);
  // Zero extents because just the corner is used; the icon stays 32 pixels square.
  const QRect iconPlace = DialogUnitsToRect(units, 11, 17, 0, 0);
  m_icon.setGeometry(iconPlace.left(), iconPlace.top(), 32, 32);
  m_icon.setPixmap(ProgramIcon().pixmap(32, 32));

  m_stVersion.setParent(this);
  m_stVersion.setText(QStringLiteral("Tarnel Version ") + QString::fromLatin1(kVersionText));
  m_stVersion.setGeometry(DialogUnitsToRect(units, 40, 10, 119, 8));

  m_stBuild.setParent(this);
  // qVersion() reports the Qt library loaded at run time, not the one compiled against.
  m_stBuild.setText(QStringLiteral("Linux版 (Qt %1)").arg(QString::fromLatin1(qVersion())));
  m_stBuild.setGeometry(DialogUnitsToRect(units, 40, 25, 119, 8));

  m_btnOk.setParent(this);
  m_btnOk.setText(QStringLiteral("OK"));
  m_btnOk.setGeometry(DialogUnitsToRect(units, 178, 7, 50, 14));
  m_btnOk.setDefault(true);
  m_btnOk.setProperty("controlId", 1);
  connect(&m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace tarnel
