#include "app/tarnel_app.h"
#include "ui/tarnel_dlg.h"

namespace tarnel {

bool CTarnelApp::InitInstance() {
  CTarnelDlg dlg;
  dlg.DoModal();
  // The window's end is the program's end.
  return false;
}

}  // namespace tarnel
