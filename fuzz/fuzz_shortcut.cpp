// Shortcut files over arbitrary bytes.
//
// The parser refuses a link or writes back exactly what it read, and its link info and ID
// list split or are refused without reading outside the data. The fields read exactly when
// the link parses; unchanged fields make no edit; an edit it accepts gives a link that
// parses and reads back with exactly the fields asked for.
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

void CheckStructures(const ShellLink& link) {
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
  FUZZ_CHECK(now.target.text == target);
  FUZZ_CHECK(now.description.text == description);
  FUZZ_CHECK(now.workingDir.text == workingDir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool built = (BuildCodeTables(), true);
  (void)built;

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ShellLink link;
  ShortcutFields fields;
  if (!ParseShellLink(bytes, link)) {
    FUZZ_CHECK(!GetShortcutFields(bytes, fields));
    return 0;
  }
  FUZZ_CHECK(SerializeShellLink(link) == bytes);
  CheckStructures(link);
  FUZZ_CHECK(GetShortcutFields(bytes, fields));
  std::string out;
  FUZZ_CHECK(EditShortcutFields(bytes, fields.target.text, fields.description.text, fields.workingDir.text,
                                out) == ShortcutEdit::Unchanged);

  const std::string target = fields.target.exact ? fields.target.text + "x" : fields.target.text;
  CheckEdit(bytes, fields, target, "d", fields.workingDir.text);
  if (fields.description.exact && fields.workingDir.exact) {
    CheckEdit(bytes, fields, fields.target.text, fields.description.text + "\x82\xA0", "C:\\\x95\x5C");
  }
  return 0;
}
