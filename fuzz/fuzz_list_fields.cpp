// The field reader of list lines over arbitrary bytes, and the line writer against it.
//
// ReadListField walks a zero-terminated line in a buffer of exactly its size and must stop
// at the terminator; SplitListLines takes any bytes. A pair whose texts a line can hold
// (no line end, no NUL, no "\" at the end, whole Shift_JIS characters) must read back as
// itself from the line FormatListLine writes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "lists/list_file.h"
#include "text/sjis.h"

namespace {

using namespace tarnel;

void WalkFields(std::string_view bytes) {
  const std::size_t length = strnlen(bytes.data(), bytes.size());
  const std::unique_ptr<char[]> line(new char[length + 1]);
  std::memcpy(line.get(), bytes.data(), length);
  line[length] = '\0';
  const char* cursor = line.get();
  const char* const end = line.get() + length;
  while (*cursor != 0) {
    const char* before = cursor;
    const std::string field = ReadListField(cursor);
    FUZZ_CHECK(cursor > before && cursor <= end);
    FUZZ_CHECK(field.size() <= static_cast<std::size_t>(end - before));
  }
}

void SplitLines(std::string_view bytes) {
  for (const ListLineEnds ends : {ListLineEnds::Binary, ListLineEnds::Text}) {
    std::size_t previous = 0;
    for (const ListLine& line : SplitListLines(bytes, ends)) {
      FUZZ_CHECK(line.number > previous);
      FUZZ_CHECK(line.fields >= 0 && line.fields <= 2);
      FUZZ_CHECK(line.search.size() + line.replace.size() <= bytes.size());
      previous = line.number;
    }
  }
}

// Whole Shift_JIS characters only, none of them a line end or NUL, not ending in "\".
bool LineCanHold(std::string_view text) {
  if (!text.empty() && text.back() == '\\') return false;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned b = static_cast<unsigned char>(text[i]);
    if (b == 0 || b == '\n' || b == '\r') return false;
    if (IsSjisLead(b)) {
      if (i + 1 >= text.size() || !IsSjisTrail(static_cast<unsigned char>(text[i + 1]))) return false;
      i += 2;
    } else if (b >= 0x80 && !(b >= 0xA1 && b <= 0xDF)) {
      return false;
    } else {
      ++i;
    }
  }
  return true;
}

void RoundTrip(std::string_view bytes) {
  const std::size_t half = bytes.size() / 2;
  const std::string_view search = bytes.substr(0, half);
  const std::string_view replace = bytes.substr(half);
  if (!LineCanHold(search) || !LineCanHold(replace)) return;
  const std::string line = FormatListLine(search, replace);
  for (const ListLineEnds ends : {ListLineEnds::Binary, ListLineEnds::Text}) {
    const auto lines = SplitListLines(line, ends);
    FUZZ_CHECK(lines.size() == 1);
    FUZZ_CHECK(lines[0].HasPair());
    FUZZ_CHECK(lines[0].search == search);
    FUZZ_CHECK(lines[0].replace == replace);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  WalkFields(bytes);
  SplitLines(bytes);
  RoundTrip(bytes);
  return 0;
}
