// What the host hands the worker before the start: decoded escapes, conversion operators.
#include <string>
#include <utility>

#include "engine/conversion.h"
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
    case SkipReason::AttributesNotKept: return "extended attributes or ACL cannot be kept, unchanged";
    case SkipReason::ChangedDuringRun: return "replaced by another program meanwhile, unchanged";
    case SkipReason::OriginalNotKept: return "no copy of the original could be kept for recovery, unchanged";
    case SkipReason::WorkFile: return "temporary file of another run or of one that was stopped; left alone";
    case SkipReason::NotSynced: return "written files could not be synced to disk";
    case SkipReason::Excluded: return "excluded";
    case SkipReason::VcsFolder: return "version-control folder, not entered (--vcs enters it)";
    case SkipReason::NotEntered: return "excluded folder, not entered";
    case SkipReason::FieldNotExact: return "kept: its text has no exact Shift_JIS form";
    case SkipReason::EncodingShiftJis: return "left alone by the conversion: Shift_JIS text";
    case SkipReason::EncodingEucJp: return "left alone by the conversion: EUC-JP text";
    case SkipReason::EncodingUtf8: return "left alone by the conversion: UTF-8 text";
    case SkipReason::EncodingUnknown: return "left alone by the conversion: mixed or unknown encoding";
  }
  return "skipped";
}

namespace {

// utf8: every byte above 7F belongs to a UTF-8 character, so no such byte hides a "\";
// in Shift_JIS a double-byte character may end in 5C and is passed whole.
std::string DecodeEscapesIn(const std::string& text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const CharCode code = utf8 ? 0 : SjisCodeAt(text.c_str() + i);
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

}  // namespace

std::string CTarnelThread::DecodeEscapes(const std::string& text) { return DecodeEscapesIn(text, false); }

std::string CTarnelThread::DecodeUtf8Escapes(const std::string& text) { return DecodeEscapesIn(text, true); }

void CTarnelThread::SetLastReplaceUtf8(std::string utf8) {
  // Empty: the tables' form is empty too. The list stays empty while no pair has a form.
  if (utf8.empty() || m_replaceTexts.empty()) return;
  m_replaceUtf8Texts.resize(m_replaceTexts.size());
  m_replaceUtf8Texts.back() = std::move(utf8);
}

int CTarnelThread::AddConversionOperator(const std::string& text) {
  const int code = ConversionOperatorCode(text);
  if (code == 0) return 0;
  m_conversionCodes.push_back(code);
  return 1;
}

}  // namespace tarnel
