// Recognises tarnel's own state folder ($XDG_STATE_HOME/tarnel: the run journals, the
// originals kept for undo, the recovery records) among the folders a run walks. A run that
// entered it would rewrite the originals an undo restores, and would wait forever on the
// lock it holds on its own journal; with the default state folder under the home folder,
// any run over the home folder meets it.
#pragma once

#include <string>
#include <string_view>

#include "platform/dir_handle.h"

namespace tarnel {

class CStateFolderGuard {
 public:
  // folder: the state folder; TarnelStateFolder() by default. Empty: nothing is guarded.
  CStateFolderGuard();
  explicit CStateFolderGuard(std::string folder);

  // True when identity, of a folder named name, is the state folder's own.
  bool IsStateFolder(const EntryIdentity& identity, std::string_view name);
  // True when path, links followed, is the state folder or an entry inside it.
  bool Holds(const std::string& path);
  // True when the entry at path, named name in its folder, is a folder the state folder
  // lies in: renamed, it would take the journals where no undo looks for them.
  bool LiesIn(const std::string& path, std::string_view name);

 private:
  // True once the state folder exists; its real path and identity are then kept. A run
  // may make it while it walks, so one not found is sought again where seekAgain says so:
  // for a name on its path (a folder made since has no other name), not for every entry.
  bool Found(bool seekAgain);
  bool OnItsPath(std::string_view name) const;

  std::string m_strFolder;
  std::string m_strRealFolder;  // once found
  EntryIdentity m_identity;     // once found
  bool m_bFound = false;
  bool m_bSought = false;
};

}  // namespace tarnel
