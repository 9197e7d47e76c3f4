// Shortcut files over arbitrary bytes: the parser refuses them or writes back exactly what
// it read, unchanged fields make no edit, and an edit it accepts reads back as asked with
// the field it was not asked to change as it was.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/shell_link.h"
#include "engine/shortcut_fields.h"
#include "fuzz/fuzz_check.h"
#include "text/code_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnel;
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
  FUZZ_CHECK(GetShortcutFields(bytes, fields));
  std::string out;
  FUZZ_CHECK(EditShortcutFields(bytes, fields.target.text, fields.description.text, fields.workingDir.text,
                                out) == ShortcutEdit::Unchanged);

  const std::string target = fields.target.exact ? fields.target.text + "x" : fields.target.text;
  if (EditShortcutFields(bytes, target, "d", fields.workingDir.text, out) == ShortcutEdit::Changed) {
    ShortcutFields after;
    FUZZ_CHECK(GetShortcutFields(out, after));
    FUZZ_CHECK(after.target.text == target);
    FUZZ_CHECK(after.description.text == "d");
    FUZZ_CHECK(after.workingDir.text == fields.workingDir.text);
  }
  return 0;
}
