// The shell-link reader and writer over arbitrary bytes.
//
// A link that parses must come back byte for byte when written unchanged, and its link
// info and ID list must split or be refused without reading outside the data. When its
// three text fields read exactly, writing them unchanged must change nothing, and writing
// new ones must give a link that parses and reads back with exactly the new fields.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/shell_link.h"
#include "engine/shortcut_fields.h"
#include "fuzz/fuzz_check.h"
#include "text/code_tables.h"

namespace {

using namespace tarnel;

void CheckStructures(std::string_view bytes) {
  ShellLink link;
  if (!ParseShellLink(bytes, link)) return;
  FUZZ_CHECK(SerializeShellLink(link) == bytes);

  LinkInfoParts info;
  if (!link.linkInfo.empty() && ParseLinkInfo(link.linkInfo, info)) {
    BuildLinkInfo(info);
    NetworkLinkParts network;
    if (!info.networkLink.empty() && ParseNetworkLink(info.networkLink, network)) BuildNetworkLink(network);
  }
  std::vector<std::string_view> items;
  SplitIdList(link.idList, items);
}

void CheckEdit(std::string_view bytes, const ShortcutFields& old, const std::string& target,
               const std::string& description, const std::string& workingDir) {
  std::string out;
  const ShortcutEdit edit = EditShortcutFields(bytes, target, description, workingDir, out);
  if (edit == ShortcutEdit::Refused) return;
  if (edit == ShortcutEdit::Unchanged) {
    FUZZ_CHECK(old.target.text == target && old.description.text == description &&
               old.workingDir.text == workingDir);
    return;
  }
  ShellLink parsed;
  FUZZ_CHECK(ParseShellLink(out, parsed));
  ShortcutFields now;
  FUZZ_CHECK(GetShortcutFields(out, now));
  FUZZ_CHECK(now.target.text == target && now.target.exact);
  FUZZ_CHECK(now.description.text == description && now.description.exact);
  FUZZ_CHECK(now.workingDir.text == workingDir && now.workingDir.exact);
}

void CheckFields(std::string_view bytes) {
  ShortcutFields fields;
  if (!GetShortcutFields(bytes, fields)) return;
  if (!fields.target.exact || !fields.description.exact || !fields.workingDir.exact) return;

  std::string out;
  const ShortcutEdit same = EditShortcutFields(bytes, fields.target.text, fields.description.text,
                                               fields.workingDir.text, out);
  FUZZ_CHECK(same != ShortcutEdit::Changed || out == bytes);

  CheckEdit(bytes, fields, fields.target.text + "1", fields.description.text + "\x82\xA0",
            fields.workingDir.text);
  CheckEdit(bytes, fields, fields.target.text, "", "C:\\\x95\x5C");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool built = (BuildCodeTables(), true);
  (void)built;

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckStructures(bytes);
  CheckFields(bytes);
  return 0;
}
