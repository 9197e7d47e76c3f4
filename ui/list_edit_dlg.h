// The editor of one search/replace list: add a pair at the end, insert one before a numbered
// row, change or delete a numbered row, delete all rows, and sort the rows by search text.
// The list file is read when the editor opens and written only by "保存後戻る".
//
// The rows live as row texts (see lists/list_row.h) in the item data of the list control,
// in list order; each item shows its row decoded from Shift_JIS with the separators as
// blanks, so the columns line up in the fixed-pitch font. Every operation reads a row back
// from its text.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui/dialog_base.h"

namespace tarnel {

class CReplaceListCatalogDlg;

class CReplaceListEditDlg : public CDialogBase {
  Q_OBJECT

 public:
  explicit CReplaceListEditDlg(QWidget* parent = nullptr);
  ~CReplaceListEditDlg() override;

  // DoModal: 1 after a successful save, 2 when the editor was left without saving.
  // What opening does before the window shows: the fields go into the controls and the
  // rows are read from the list file. DoModal calls it; tests call it to drive the window
  // without a modal loop.
  void OnInitDialog();

  // The list's name as shown beside "名称" (UTF-8), set by the catalogue before opening.
  std::string m_strTitle;
  // Search and replace text in hand, Shift_JIS bytes; kept from one opening to the next.
  std::string m_strSearchText;
  std::string m_strReplaceText;
  // Row number in hand (1 = first row).
  std::int16_t m_nNumber = 0;
  CReplaceListCatalogDlg* m_pCatalogDlg = nullptr;
  // Full path of the list file, set by the catalogue before opening.
  std::string m_strPath;

  // The row texts in list order, and one row by index.
  int RowCount() const;
  std::string RowText(int index) const;

  virtual void SortRows(bool ascending);
  virtual void RenumberRow(int index);
  virtual void SelectRow(int index);
  virtual void RenumberFrom(int index);
  virtual bool SaveList();
  virtual bool LoadList();

 protected:
  bool OnOpen() override;
  void accept() override;  // OK: save, then read the controls

 private:
  enum class Exchange { Done, NotInteger, NotSjis };

  void CreateControls();
  // Moves the controls' values into the fields (true) or the fields into the controls.
  // Reading stops at a field whose text cannot be taken: the fields read before it keep
  // their new values, it and those after it their old ones. failedText names what failed.
  Exchange UpdateData(bool bSaveAndValidate, QString* failedText = nullptr);
  // Reads the controls for an operation; false (after the message under caption) when a
  // text has no Shift_JIS form. A number field that is not an integer shows its message
  // and the operation goes on with the number it had.
  bool ReadControls(const QString& caption);

  void OnDeleteAll();
  void OnAdd();
  void OnClearSearch();
  void OnClearReplace();
  void OnSelect();
  void OnDelete();
  void OnInsert();
  void OnChange();
  void OnSortAscending();
  void OnSortDescending();

  bool IsValidNumber(int number) const;
  bool IsDuplicate(const std::string& search, const std::string& replace) const;
  // Refuses (with the message under caption) a pair that cannot be held; true when it can.
  bool CheckPair(const QString& caption);
  void InsertRowText(int index, const std::string& row);
  void RemoveRow(int index);
  void LoadFieldsFromRow(int index);

  QLabel m_stName;
  QLabel m_stTitle;
  QPushButton m_btnDeleteAll;
  QPushButton m_btnDelete;
  QPushButton m_btnCancel;
  QPushButton m_btnSortAscending;
  QPushButton m_btnSortDescending;
  QPushButton m_btnInsert;
  QPushButton m_btnChange;
  QPushButton m_btnAdd;
  QPushButton m_btnOk;
  QLabel m_stNumberLabel;
  QLabel m_stSearchLabel;
  QLabel m_stReplaceLabel;
  QLineEdit m_editNumber;
  QLineEdit m_editSearchText;
  QPushButton m_btnClearSearch;
  QLineEdit m_editReplaceText;
  QPushButton m_btnClearReplace;
  QListWidget m_listRows;

  // The texts last shown in the two text fields: while a field still shows its text, its
  // bytes stay as they are (a byte without a Unicode counterpart shows as a middle dot).
  QString m_strShownSearch;
  QString m_strShownReplace;
};

}  // namespace tarnel
