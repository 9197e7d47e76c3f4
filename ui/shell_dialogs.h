// The folder and file pickers of the main window: the desktop's own file dialogs where the
// platform offers them, Qt's otherwise. Both start in a given
// folder and hand back one full path as file-system bytes. Results: 1 (OK) when a path was
// chosen, 2 (cancel) otherwise; out is left untouched then.
#pragma once

#include <string>

class QWidget;

namespace tarnel {

inline constexpr int PICK_OK = 1;
inline constexpr int PICK_CANCEL = 2;

// Title "フォルダを選択して下さい。". initial may be empty (nothing preselected).
int BrowseForFolder(QWidget* owner, const std::string& initial, std::string& out);
// One filter, "全てのファイル", matching every file, and the caller's title.
int BrowseForFile(QWidget* owner, const std::string& initial, std::string& out, const std::string& title);

}  // namespace tarnel
