// The run's further options, out of the main window's way: globs of entries to leave out,
// globs of the only files to take, and whether version-control folders are entered.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <string>
#include <vector>

#include "ui/dialog_base.h"

namespace tarnel {

class CRunOptionsDlg : public CDialogBase {
  Q_OBJECT

 public:
  explicit CRunOptionsDlg(QWidget* parent = nullptr);

  // Fills the controls (globs as UTF-8, one per line).
  void SetValues(const std::vector<std::string>& excludes, const std::vector<std::string>& includes, bool enterVcs);
  std::vector<std::string> Excludes() const;
  std::vector<std::string> Includes() const;
  bool EnterVcs() const { return m_chkVcs.isChecked(); }

  // OK: the globs are checked first; a malformed one is named and the dialog stays open.
  void accept() override;

  QLabel m_stExcludesLabel;
  QLabel m_stIncludesLabel;
  QPlainTextEdit m_editExcludes;
  QPlainTextEdit m_editIncludes;
  QCheckBox m_chkVcs;
  QLabel m_stProblem;
  QPushButton m_btnOk;
  QPushButton m_btnCancel;
};

// The non-empty lines of a text, spaces at either end kept (a name may hold them).
std::vector<std::string> GlobLines(const QString& text);

}  // namespace tarnel
