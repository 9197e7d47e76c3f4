#include "app/tarnel_app.h"
#include "ui/tarnel_dlg.h"

namespace tarnel {

bool CTarnelApp::InitInstance() {
  CTarnelDlg dlg(m_strInitialTargets, m_strInitialFolder);
  dlg.DoModal();
  // The window's end is the program's end.
  return false;
}

}  // namespace tarnel
