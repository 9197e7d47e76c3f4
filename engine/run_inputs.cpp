// What the host hands the worker before the start: decoded escapes, conversion operators.
#include <string>
#include <utility>
#include <vector>

#include "engine/run_host.h"
#include "engine/tarnel_thread.h"
#include "text/sjis.h"

namespace tarnel {

namespace {

char EscapedByte(char letter) {
  switch (letter | 0x20) {  // either case
    case 'a': return 0x07;
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 's': return 0x20;
    case 't': return 0x09;
    case 'v': return 0x0B;
    default: return 0;
  }
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A-Z to a-z, leaving the bytes of double-byte characters alone.
std::string LowerAsciiLetters(const std::string& text) {
  std::string out = text;
  for (std::size_t i = 0; i < out.size();) {
    if (SjisCodeAt(out.c_str() + i) > 0xFF) {
      i += 2;
      continue;
    }
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    ++i;
  }
  return out;
}

// Shift_JIS bytes of a full-width Latin letter.
std::string FullWidthLetter(char letter, bool upper) {
  const int offset = letter - 'a';
  return std::string{'\x82', static_cast<char>((upper ? 0x60 : 0x81) + offset)};
}

// Every spelling of every operator, in code order. ASCII spellings are kept in lower case
// (the text is folded before comparing); full-width ones in all four letter-case forms.
const std::vector<std::pair<std::string, int>>& OperatorForms() {
  static const std::vector<std::pair<std::string, int>> forms = [] {
    static const struct {
      const char* longName;
      char first;
      char second;
    } operators[] = {
        {"euc2sjis", 'e', 's'}, {"sjis2euc", 's', 'e'}, {"utf2sjis", 'u', 's'},
        {"sjis2utf", 's', 'u'}, {"upr2low", 'u', 'l'},  {"low2upr", 'l', 'u'},
        {"zen2han", 'z', 'h'},  {"han2zen", 'h', 'z'},  {"kana2han", 'k', 'h'},
        {"kana2zen", 'k', 'z'},
    };
    std::vector<std::pair<std::string, int>> all;
    int code = CONV_EUC2SJIS;
    for (const auto& op : operators) {
      all.emplace_back(std::string("[:") + op.longName + ":]", code);
      all.emplace_back(std::string("[:") + op.first + op.second + ":]", code);
      for (const bool upperFirst : {true, false}) {
        for (const bool upperSecond : {true, false}) {
          all.emplace_back("[:" + FullWidthLetter(op.first, upperFirst) +
                               FullWidthLetter(op.second, upperSecond) + ":]",
                           code);
        }
      }
      ++code;
    }
    return all;
  }();
  return forms;
}

}  // namespace

const char* SkipReasonText(SkipReason reason) {
  switch (reason) {
    case SkipReason::CannotRead: return "cannot read";
    case SkipReason::CannotWrite: return "cannot write";
    case SkipReason::CannotRename: return "cannot rename";
    case SkipReason::Binary: return "binary file";
    case SkipReason::SymbolicLink: return "symbolic link, not followed";
    case SkipReason::NotRegularFile: return "not a regular file";
    case SkipReason::NameUnusable: return "new name not usable";
    case SkipReason::NameNotRepresentable: return "new name not representable";
    case SkipReason::NotSupported: return "not supported";
  }
  return "skipped";
}

std::string CTarnelThread::DecodeEscapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const CharCode code = SjisCodeAt(text.c_str() + i);
    if (code > 0xFF) {
      out.append(text, i, 2);
      i += 2;
    } else if (text[i] == '\\' && i + 1 < text.size() && IsAsciiLetter(text[i + 1]) &&
               EscapedByte(text[i + 1]) != 0) {
      out.push_back(EscapedByte(text[i + 1]));
      i += 2;
    } else {
      // Any other backslash stays, and the character after it is read as usual.
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

int CTarnelThread::AddConversionOperator(const std::string& text) {
  const std::string folded = LowerAsciiLetters(text);
  for (const auto& [form, code] : OperatorForms()) {
    if (folded == form) {
      m_conversionCodes.push_back(code);
      return 1;
    }
  }
  return 0;
}

}  // namespace tarnel
