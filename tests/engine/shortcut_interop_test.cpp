// Links made by Windows, changed by us, checked by an independent reader (Debian's lnkinfo).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/shell_link.h"
#include "engine/shortcut_fields.h"
#include "link_fixtures.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;

const fs::path kLinkFolder = fs::path(TARNEL_SHARED_DIR) / "fixtures" / "lnk";

struct LnkInfo {
  bool ok = false;
  std::vector<std::string> lines;
};

// ANSI strings are read as code page 932, as this program writes them.
LnkInfo RunLnkInfo(const std::string& path) {
  LnkInfo info;
  const std::string command = "lnkinfo -c windows-932 '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return info;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int status = pclose(pipe);
  info.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    info.lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return info;
}

// The value of a "key<tabs>: value" line, empty when there is none.
std::string Value(const LnkInfo& info, const std::string& key) {
  for (const std::string& line : info.lines) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of('\t'));
    name.erase(name.find_last_not_of('\t') + 1);
    if (name == key) return line.substr(colon + 2);
  }
  return {};
}

// The lines of the "Link information" section that a target change must not touch.
std::vector<std::string> UntouchedLines(const LnkInfo& info) {
  std::vector<std::string> kept;
  bool inSection = false;
  for (const std::string& line : info.lines) {
    if (line == "Link information:") inSection = true;
    else if (!line.empty() && line[0] != '\t') inSection = false;
    if (!inSection) continue;
    // The paths change; the environment-variable path named the old target and is dropped.
    if (line.find("Local path") != std::string::npos || line.find("Network path") != std::string::npos ||
        line.find("Relative path") != std::string::npos || line.find("Environment variables") != std::string::npos)
      continue;
    kept.push_back(line);
  }
  return kept;
}

bool HasLineEnding(const LnkInfo& info, const std::string& end) {
  return std::any_of(info.lines.begin(), info.lines.end(), [&](const std::string& l) { return l.ends_with(end); });
}

// The path with "new_" put before its last component.
std::string Renamed(const std::string& path, char separator = '\\') {
  const std::size_t slash = path.rfind(separator);
  return path.substr(0, slash + 1) + "new_" + path.substr(slash + 1);
}

TEST(ShortcutInterop, WindowsLinksTakeANewTarget) {
  if (!fs::is_directory(kLinkFolder)) GTEST_SKIP() << "no shared links in " << kLinkFolder;
  if (std::system("lnkinfo -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "lnkinfo is not installed";
  std::vector<fs::path> links;
  for (const auto& entry : fs::directory_iterator(kLinkFolder))
    if (entry.path().extension() == ".lnk") links.push_back(entry.path());
  std::sort(links.begin(), links.end());

  test::TempFolder folder;
  std::vector<std::string> changed;
  for (const fs::path& link : links) {
    SCOPED_TRACE(link.filename().string());
    const std::string bytes = test::ReadAll(link.string());
    ShellLink parsed;
    if (!ParseShellLink(bytes, parsed)) continue;
    EXPECT_EQ(SerializeShellLink(parsed), bytes);
    ShortcutFields fields;
    ASSERT_TRUE(GetShortcutFields(bytes, fields));
    if (!fields.target.exact || fields.target.text.find('\\') == std::string::npos) continue;

    const std::string target = Renamed(fields.target.text);
    std::string out;
    ASSERT_EQ(EditShortcutFields(bytes, target, fields.description.text, fields.workingDir.text, out),
              ShortcutEdit::Changed);
    const std::string copy = folder.File(link.filename().string(), out);
    const LnkInfo before = RunLnkInfo(link.string());
    const LnkInfo after = RunLnkInfo(copy);
    ASSERT_TRUE(before.ok);
    ASSERT_TRUE(after.ok);
    const std::string key = Value(before, "Network path").empty() ? "Local path" : "Network path";
    // Without link info lnkinfo shows no path; the ID list then carries it alone.
    if (!Value(before, key).empty()) {
      EXPECT_EQ(Value(after, key), Renamed(Value(before, key)));
    }
    EXPECT_EQ(UntouchedLines(after), UntouchedLines(before));
    const std::string oldLast = Value(before, key).empty() ? fields.target.text : Value(before, key);
    const std::string last = "new_" + oldLast.substr(oldLast.rfind('\\') + 1);
    if (parsed.Flags() & LNK_HAS_ID_LIST) {
      EXPECT_TRUE(HasLineEnding(after, ": " + last)) << "no shell item " << last;
    }
    const std::string relative = Value(after, "Relative path");
    if (!relative.empty()) {
      EXPECT_TRUE(relative.ends_with(last)) << relative;
    }
    changed.push_back(link.filename().string());
  }
  // The published sample is among the links that must take part.
  EXPECT_NE(std::find(changed.begin(), changed.end(), "microsoft_example.lnk"), changed.end());
  std::string names;
  for (const std::string& n : changed) names += " " + n;
  std::printf("changed and checked:%s\n", names.c_str());
}

}  // namespace
}  // namespace tarnel
