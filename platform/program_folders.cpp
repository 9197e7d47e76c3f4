/*
 * Works out where the list folder belongs, and finds the program's and the current folder.
 * GetDefaultListFolder gathers the facts from the system and ChooseListFolder picks from them:
 * beside the program, else under XDG_DATA_HOME, else under the home folder. No folder is created
 * here, so the path returned may not exist yet.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/file_system.h"

namespace tarnel {

std::string GetProgramFolder() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return std::string();
    // readlink cuts a long path silently, so a result that fills the buffer (256 of 256) is
    // retried with 512.
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  // For "/tool" the slash is at 0, and substr would give the empty string that means failure.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string ChooseListFolder(const std::string& programFolder, bool programFolderWritable,
                             const char* xdgDataHome, const char* home) {
  if (programFolderWritable && !programFolder.empty()) {
    return programFolder == "/" ? "/GREP_REPS" : programFolder + "/GREP_REPS";
  }
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
  if (xdgDataHome != nullptr && xdgDataHome[0] == '/') {
    return std::string(xdgDataHome) + "/tarnel/GREP_REPS";
  }
  std::string homeFolder = home != nullptr ? home : "";
  // An empty HOME counts as unset; the effective user's passwd entry then decides.
  if (homeFolder.empty()) {
    if (const passwd* user = getpwuid(geteuid()); user != nullptr && user->pw_dir != nullptr) {
      homeFolder = user->pw_dir;
    }
  }
  return homeFolder + "/.local/share/tarnel/GREP_REPS";
}

std::string GetDefaultListFolder() {
  const std::string program = GetProgramFolder();
  // The list folder itself when it is already there, else the folder it would be made in.
  const std::string beside = program + "/GREP_REPS";
  const bool writable = !program.empty() && (access(beside.c_str(), F_OK) == 0
                                                 ? access(beside.c_str(), W_OK) == 0
                                                 : access(program.c_str(), W_OK) == 0);
  return ChooseListFolder(program, writable, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

bool GetCurrentFolder(std::string& out) {
  std::string path(256, '\0');
  for (;;) {
    if (getcwd(path.data(), path.size()) != nullptr) break;
    // Only ERANGE means the buffer is too small; on other errors out stays unchanged.
    if (errno != ERANGE) return false;
    path.resize(path.size() * 2);
  }
  // Drops the unused tail of the buffer, from getcwd's terminator on.
  path.resize(path.find('\0'));
  out = path;
  return true;
}

}  // namespace tarnel
