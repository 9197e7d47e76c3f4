// The catalogue of search/replace lists, as the main window holds it: it knows the main
// window from the start, so the file of a list can be found before the catalogue was ever
// opened. The dialog's own contents (creating, renaming, deleting, editing and choosing
// lists) are not built yet: it opens empty.
#pragma once

#include <QDialog>

#include <string>

namespace tarnel {

class CTarnelDlg;

class CReplaceListCatalogDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CReplaceListCatalogDlg(CTarnelDlg* mainDlg, QWidget* parent = nullptr);
  ~CReplaceListCatalogDlg() override;

  // 1 (OK) when a list was chosen, 2 (cancel) otherwise.
  int DoModal();
  // The list folder of the main window, "/", the name and ".txt"; empty for a name that
  // would address a file outside the list folder.
  virtual std::string GetListFilePath(const std::string& name) const;

  // The list name in hand (the chosen one after OK).
  std::string m_strName;
  CTarnelDlg* m_pMainDlg = nullptr;
};

}  // namespace tarnel
