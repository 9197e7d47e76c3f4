// The version dialog: the program icon, the version line, a line about this build, OK.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace tarnel {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  int DoModal();

  QLabel m_icon;
  QLabel m_stVersion;
  QLabel m_stBuild;
  QPushButton m_btnOk;
};

}  // namespace tarnel
