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

  // True when identity is the state folder's own. A state folder that does not exist yet
  // is looked for again on the next call: a run may make it while it walks.
  bool IsStateFolder(const EntryIdentity& identity);
  // True when path, links followed, is the state folder or an entry inside it.
  bool Holds(const std::string& path);
  // True when the entry at path, named name in its folder, is a folder the state folder
  // lies in: renamed, it would take the journals where no undo looks for them.
  bool LiesIn(const std::string& path, std::string_view name);

 private:
  // The state folder's real path; empty while it does not exist. Once sought, it is sought
  // again only where seekAgain says so.
  const std::string& RealFolder(bool seekAgain);

  std::string m_strFolder;
  std::string m_strRealFolder;  // m_strFolder resolved, once it exists
  bool m_bLookedFor = false;    // m_strRealFolder was sought at least once
  EntryIdentity m_identity;
  bool m_bKnown = false;
};

}  // namespace tarnel
