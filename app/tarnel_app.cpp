/*
 * Completes the parsed command line into the application object: the base constructor has filled
 * m_strParams and m_strExeFolder before the body here derives the targets and the start folder
 * from them.
 */
#include "app/tarnel_app.h"

#include <cstring>

#include "fileutil/path_utils.h"
#include "lists/list_file.h"
#include "platform/file_system.h"
#include "text/code_tables.h"

namespace tarnel {
namespace {

CTarnelApp* g_pApp = nullptr;

}  // namespace

std::string InitialFolderFor(const std::string& targets, const std::string& exeFolder) {
  const std::string first(targets.c_str());  // up to the first zero byte
  if (!first.empty()) {
    if (IsFile(first)) return GetParentFolder(first);
    return first;
  }
  std::string current;
  if (GetCurrentFolder(current)) return current;
  return exeFolder;
}

CTarnelApp::CTarnelApp(const std::vector<std::string>& args, std::uint32_t keyFlags)
    : CCmdLineApp(args, keyFlags) {
  BuildCodeTables();
  // Everything after the program path, closing zero included.
  const std::size_t first = m_strParams.find('\0');
  m_strInitialTargets = m_strParams.substr(first + 1);
  // With no arguments at all m_strParams is a single zero byte, so nothing follows it.
  if (m_strInitialTargets.empty()) m_strInitialTargets.assign(1, '\0');
  m_strInitialFolder = InitialFolderFor(m_strInitialTargets, m_strExeFolder);
  g_pApp = this;
}

CTarnelApp::~CTarnelApp() {
  // A later object may have taken the place, and its entry must stay.
  if (g_pApp == this) g_pApp = nullptr;
}

// The qualifier picks the free function; without it the method would call itself.
std::string CTarnelApp::ReadListField(const char*& cursor) { return tarnel::ReadListField(cursor); }

CTarnelApp* TarnelApp() { return g_pApp; }

}  // namespace tarnel
