// The application object: the command line, the code tables built before any window or
// worker exists, the initial targets and the folder the pickers open in.
#pragma once

#include <string>
#include <vector>

#include "app/cmd_line.h"

namespace tarnel {

class CTarnelApp : public CCmdLineApp {
 public:
  // Builds the code tables; becomes the object TarnelApp() returns while it lives.
  CTarnelApp(const std::vector<std::string>& args, std::uint32_t keyFlags);
  ~CTarnelApp() override;

  // Shows the main window modally; the program ends when it returns. Defined with the
  // window (it needs the whole user interface), so the object itself stays free of it.
  bool InitInstance();

  // The next field of a list line at cursor; the cursor moves past it.
  virtual std::string ReadListField(const char*& cursor);

  // The command-line targets without the program path, zero-separated, ended by one more
  // zero byte (an empty list is a single zero byte).
  std::string m_strInitialTargets;
  // Where the pickers open: the first target's folder, else the current folder.
  std::string m_strInitialFolder;
};

// The one application object, or null when none exists (a test of the window alone).
CTarnelApp* TarnelApp();

// The initial folder for the given zero-separated targets: the first one's parent folder
// when it is a file, the first one as written otherwise; with no target the current folder,
// or exeFolder when that cannot be read.
std::string InitialFolderFor(const std::string& targets, const std::string& exeFolder);

}  // namespace tarnel
