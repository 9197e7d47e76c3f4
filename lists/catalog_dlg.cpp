/*
 * Runs the list catalogue as a modal dialog and builds list paths from the main window's folder,
 * read afresh at each call.
 */
#include "lists/catalog_dlg.h"

#include "lists/list_file.h"
#include "ui/tarnel_dlg.h"

namespace tarnel {

CReplaceListCatalogDlg::CReplaceListCatalogDlg(CTarnelDlg* mainDlg, QWidget* parent)
    : QDialog(parent), m_pMainDlg(mainDlg) {
  setWindowTitle(QStringLiteral("検索・置換リスト一覧"));
}

CReplaceListCatalogDlg::~CReplaceListCatalogDlg() = default;

int CReplaceListCatalogDlg::DoModal() { return exec() == QDialog::Accepted ? 1 : 2; }

std::string CReplaceListCatalogDlg::GetListFilePath(const std::string& name) const {
  if (m_pMainDlg == nullptr) return std::string();
  // Unqualified, the name would find this member and hide the free function.
  return tarnel::GetListFilePath(m_pMainDlg->m_strListFolder, name);
}

}  // namespace tarnel
