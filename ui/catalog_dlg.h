// The catalogue of search/replace lists: every list is a file NAME.txt in the list folder.
// The user sees the lists, creates, renames and deletes them (at once, on disk), opens one
// in the list editor, and chooses a list. The main window holds one catalogue for its whole
// life and hands it the list folder and the name in hand at each opening; the catalogue
// holds the one editor, so both keep their fields from one opening to the next.
//
// Names are file-name bytes (normally UTF-8); an entry whose name is not valid UTF-8 shows
// decoded from Shift_JIS and keeps its bytes. A name never reaches outside the list folder:
// "/", "\", "." and ".." are refused by every operation, and every operation addresses the
// file whose name is exactly the list name.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <map>
#include <string>

#include "ui/list_edit_dlg.h"
#include "ui/dialog_base.h"
#include "ui/path_text.h"

namespace tarnel {

class CReplaceListCatalogDlg : public CDialogBase {
  Q_OBJECT

 public:
  explicit CReplaceListCatalogDlg(QWidget* parent = nullptr);
  ~CReplaceListCatalogDlg() override;

  // Opens the catalogue on the list folder with name in the name field (DoModal). True,
  // with name the chosen list, after OK; false, name untouched, otherwise.
  bool ChooseList(const std::string& folder, std::string& name);
  // What opening does before the window shows: the list folder made sure of, the list
  // filled, the name shown. False (after its message) when the catalogue cannot be used;
  // DoModal then returns 2 at once. Tests call it to drive the window without a modal loop.
  bool OnInitDialog();
  // The list folder, "/", the name and ".txt"; empty for a name that would address a file
  // outside the list folder, or while no folder is set.
  virtual std::string GetListFilePath(const std::string& name) const;

  // The folder of the list files.
  std::string m_strListFolder;
  // The list name in hand (the chosen one after OK), as file-name bytes.
  std::string m_strName;
  CReplaceListEditDlg m_editDlg;

 protected:
  bool OnOpen() override { return OnInitDialog(); }
  void accept() override;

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

  CPathField m_nameField;
};

}  // namespace tarnel
