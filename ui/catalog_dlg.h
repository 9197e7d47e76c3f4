// The catalogue of search/replace lists: every list is a file NAME.txt in the list folder.
// The user sees the lists, creates, renames and deletes them (at once, on disk), opens one
// in the list editor, and chooses the list the main window runs. The main window holds one
// catalogue for its whole life; the catalogue holds the one editor, so both keep their
// fields from one opening to the next.
//
// Names are file-name bytes (normally UTF-8); an entry whose name is not valid UTF-8 shows
// decoded from Shift_JIS and keeps its bytes. A name never reaches outside the list folder:
// "/", "\", "." and ".." are refused by every operation, and every operation addresses the
// file whose name is exactly the list name.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <map>
#include <string>

#include "ui/list_edit_dlg.h"
#include "ui/dialog_layout.h"
#include "ui/path_text.h"

namespace tarnel {

class CTarnelDlg;

class CReplaceListCatalogDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CReplaceListCatalogDlg(CTarnelDlg* mainDlg, QWidget* parent = nullptr);
  ~CReplaceListCatalogDlg() override;

  // 1 (OK) when a list was chosen, 2 (cancel) otherwise.
  int DoModal();
  // What opening does before the window shows: the name from the main window, the list
  // folder made sure of, the list filled. False (after its message) when the catalogue
  // cannot be used; DoModal then returns 2 at once. Tests call it to drive the window
  // without a modal loop.
  bool OnInitDialog();
  // The list folder of the main window, "/", the name and ".txt"; empty for a name that
  // would address a file outside the list folder.
  virtual std::string GetListFilePath(const std::string& name) const;
  QWidget* GetDlgItem(int id) const;

  // The list name in hand (the chosen one after OK), as file-name bytes.
  std::string m_strName;
  CTarnelDlg* m_pMainDlg = nullptr;
  CReplaceListEditDlg m_editDlg;

 protected:
  void accept() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void UpdateData(bool bSaveAndValidate);
  void OnAdd();
  void OnRedisplay();
  void OnSelect();
  void OnClear();
  void OnDelete();
  void OnEdit();
  void OnRename();

  std::string EntryName(int index) const;
  void AppendEntry(const std::string& name);
  void SetEntry(int index, const std::string& name);
  void SelectEntry(int index);
  // Index of the entry whose name is exactly name, or -1.
  int FindExact(const std::string& name) const;
  // Whether an entry equals name without regard to letter case.
  bool IsListedIgnoringCase(const std::string& name) const;
  // Refuses (with its message under caption) an empty name or one that is no list name.
  bool CheckName(const QString& caption);
  QString ShownName(const std::string& name) const;

  QPushButton m_btnCancel;
  QPushButton m_btnRedisplay;
  QPushButton m_btnDelete;
  QPushButton m_btnEdit;
  QPushButton m_btnRename;
  QPushButton m_btnOk;
  QPushButton m_btnAdd;
  QLabel m_stNameLabel;
  QLineEdit m_editName;
  QPushButton m_btnClear;
  QListWidget m_listNames;

  std::map<int, QWidget*> m_controls;
  CDialogLayout m_layout;
  CPathField m_nameField;
};

}  // namespace tarnel
