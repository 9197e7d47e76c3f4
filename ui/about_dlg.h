// The version dialog: the program icon, the version line, a line about this build, OK.
#pragma once

#include <QLabel>
#include <QPushButton>

#include "ui/dialog_base.h"

namespace tarnel {

class CAboutDlg : public CDialogBase {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  QLabel m_icon;
  QLabel m_stVersion;
  QLabel m_stBuild;
  QPushButton m_btnOk;
};

}  // namespace tarnel
