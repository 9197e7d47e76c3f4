// A tree of files whose contents and names hold the search text 検索 in Shift_JIS, EUC-JP
// and UTF-8, with the bytes each entry must hold before and after a run that replaces it
// by 置換済. The expected bytes are written out here, independently of the program.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace tarnel::test {

struct Encoded {
  std::string sjis;
  std::string euc;
  std::string utf8;
  const std::string& In(int encoding) const { return encoding == 0 ? sjis : encoding == 1 ? euc : utf8; }
};

inline const Encoded kSearch{"\x8C\x9F\x8D\xF5", "\xB8\xA1\xBA\xF7", "\xE6\xA4\x9C\xE7\xB4\xA2"};
inline const Encoded kReplace{"\x92\x75\x8A\xB7\x8D\xCF", "\xC3\xD6\xB4\xB9\xBA\xD1",
                              "\xE7\xBD\xAE\xE6\x8F\x9B\xE6\xB8\x88"};
// The command line of a run that replaces 検索 by 置換済 in the given targets.
inline std::vector<std::string> ReplaceArgs(const std::vector<std::string>& targets) {
  std::vector<std::string> args = {"-q", "-s", kSearch.utf8, "-r", kReplace.utf8};
  args.insert(args.end(), targets.begin(), targets.end());
  return args;
}

// A text of `lines` lines in one encoding, with or without the search text.
inline std::string TextOf(int encoding, int lines, bool withSearch, const Encoded& word = kSearch) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += "line " + std::to_string(i) + " ";
    if (withSearch) text += word.In(encoding);
    text += " end\n";
  }
  return text;
}

struct ExpectedFile {
  std::string oldName;
  std::string newName;
  std::string oldBytes;
  std::string newBytes;
};

struct ExpectedFolder {
  std::string oldName;
  std::string newName;
  std::vector<ExpectedFile> files;
};

// folders x files: every fourth file and every eighth folder has the search text in its
// name; every tenth file has none in its contents (it must stay untouched).
inline std::vector<ExpectedFolder> PlanTree(int folders, int filesPerFolder) {
  std::vector<ExpectedFolder> plan;
  int n = 0;
  for (int f = 0; f < folders; ++f) {
    ExpectedFolder folder;
    const std::string tail = "dir" + std::to_string(f);
    const bool renamed = f % 8 == 0;
    folder.oldName = renamed ? kSearch.utf8 + tail : tail;
    folder.newName = renamed ? kReplace.utf8 + tail : tail;
    for (int i = 0; i < filesPerFolder; ++i, ++n) {
      ExpectedFile file;
      const std::string base = std::to_string(i) + ".txt";
      file.oldName = i % 4 == 0 ? kSearch.utf8 + base : "f" + base;
      file.newName = i % 4 == 0 ? kReplace.utf8 + base : "f" + base;
      const int encoding = n % 3;
      const int lines = 1 + (n * 37) % 150;
      const bool withSearch = n % 10 != 9;
      file.oldBytes = TextOf(encoding, lines, withSearch);
      file.newBytes = TextOf(encoding, lines, withSearch, withSearch ? kReplace : kSearch);
      folder.files.push_back(std::move(file));
    }
    plan.push_back(std::move(folder));
  }
  return plan;
}

inline bool BuildTree(const std::string& root, const std::vector<ExpectedFolder>& plan) {
  for (const auto& folder : plan) {
    const std::string dir = root + "/" + folder.oldName;
    if (mkdir(dir.c_str(), 0755) != 0) return false;
    for (const auto& file : folder.files) {
      if (!WriteFile(dir + "/" + file.oldName, file.oldBytes)) return false;
    }
  }
  return true;
}

// The names in a folder (without "." and "..").
inline std::set<std::string> NamesIn(const std::string& path) {
  std::set<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
  }
  return names;
}

// The rewriter's temporary files: ".tarnel-" + six characters + ".tmp".
inline bool IsRewriterTemp(const std::string& name) {
  return name.size() == 18 && name.rfind(".tarnel-", 0) == 0 && name.compare(14, 4, ".tmp") == 0;
}

}  // namespace tarnel::test
