// Every conversion code of a conversion run over arbitrary bytes, as file contents and as a
// file name.
//
// Contents: the blocks handed to a sink cover the input in order without gaps and add up
// to the string form, and a conversion that changed no character gives the input back.
// Names: a name left alone comes back as it was, and a valid UTF-8 name never leaves a
// character conversion as anything but valid UTF-8.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/conversion.h"
#include "fuzz/fuzz_check.h"
#include "text/code_tables.h"

namespace {

using namespace tarnel;

class CheckingSink : public CConversionSink {
 public:
  explicit CheckingSink(std::string_view data) : m_next(data.data()) {}
  bool Put(const char* from, const char* to, const char* out, std::size_t size) override {
    FUZZ_CHECK(from == m_next && to >= from);
    m_next = to;
    m_out.append(out, size);
    return true;
  }
  const char* m_next;
  std::string m_out;
};

void CheckContents(int code, std::string_view data) {
  std::string out;
  std::size_t changed = 0;
  FUZZ_CHECK(ConvertContents(code, data, out, &changed));
  if (changed == 0) FUZZ_CHECK(out == data);
  if (!IsConversionCode(code)) FUZZ_CHECK(out == data);

  CheckingSink sink(data);
  FUZZ_CHECK(ConvertContents(code, data, sink));
  FUZZ_CHECK(sink.m_next == data.data() + data.size());
  FUZZ_CHECK(sink.m_out == out);
}

void CheckName(int code, std::string_view name) {
  std::string bytes;
  ConvertNameBytes(code, name, bytes);
  const NameConversion converted = ConvertName(code, name);
  if (converted.bBlocked) FUZZ_CHECK(converted.name == name);
  const bool utf8 = IsValidUtf8(name);
  if (code >= CONV_UPR2LOW && code <= CONV_KANA2ZEN && utf8) FUZZ_CHECK(IsValidUtf8(converted.name));
  if (code == CONV_UTF2SJIS && !utf8) FUZZ_CHECK(converted.name == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const int code = ConversionOperatorCode(bytes);
  FUZZ_CHECK(code == 0 || IsConversionCode(code));

  for (int c = 0; c <= CONV_KANA2ZEN + 1; ++c) {
    CheckContents(c, bytes);
    CheckName(c, bytes);
  }
  // A run's codes apply in order, each to the result of the one before.
  const std::vector<int> codes = {CONV_KANA2ZEN, CONV_HAN2ZEN, CONV_UPR2LOW};
  const NameConversion chained = ConvertName(codes, bytes);
  if (IsValidUtf8(bytes)) FUZZ_CHECK(IsValidUtf8(chained.name));
  return 0;
}
