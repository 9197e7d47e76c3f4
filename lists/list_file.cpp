#include "lists/list_file.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "text/code_tables.h"
#include "text/sjis.h"

namespace tarnel {
namespace {

constexpr CharCode kOpen = '(';
constexpr CharCode kClose = ')';
constexpr CharCode kEscape = '\\';

void SetError(int* error, int value) {
  if (error != nullptr) *error = value;
}

// The character at p as the field reader sees it: a Shift_JIS character, or in UTF-8 a
// byte (the delimiters are ASCII, and no byte of a UTF-8 sequence is ASCII).
inline CharCode FieldCharAt(const char* p, bool utf8) {
  return utf8 ? static_cast<unsigned char>(*p) : SjisCodeAt(p);
}

// Reads the field at the cursor; false when no "(" follows it on the line (the cursor then
// stands at the terminator).
bool ReadField(const char*& cursor, std::string& field, bool utf8 = false) {
  field.clear();
  const char* p = cursor;
  for (CharCode c = FieldCharAt(p, utf8); c != kOpen; c = FieldCharAt(p, utf8)) {
    if (c == 0) {
      cursor = p;
      return false;
    }
    p += SjisCodeLength(c);
  }
  ++p;

  std::size_t depth = 1;
  for (CharCode c = FieldCharAt(p, utf8); c != 0; c = FieldCharAt(p, utf8)) {
    if (c == kEscape) {
      const CharCode next = FieldCharAt(p + 1, utf8);
      if (next == kOpen || next == kClose) {
        field.push_back(static_cast<char>(next));
        p += 2;
      } else {
        field.push_back('\\');
        ++p;
      }
      continue;
    }
    if (c == kOpen) {
      ++depth;
    } else if (c == kClose && --depth == 0) {
      ++p;
      break;
    }
    const int length = SjisCodeLength(c);
    field.append(p, static_cast<std::size_t>(length));
    p += length;
  }
  cursor = p;
  return true;
}

ListLine ParseLine(std::size_t number, const std::string& line, bool utf8 = false) {
  ListLine result;
  result.number = number;
  const char* cursor = line.c_str();
  if (ReadField(cursor, result.search, utf8)) {
    result.fields = 1;
    if (ReadField(cursor, result.replace, utf8)) result.fields = 2;
  }
  return result;
}

// Calls lineFound(number, line) for every line of length above 0, in order.
template <typename LineFound>
void ForEachLine(std::string_view bytes, ListLineEnds ends, LineFound lineFound) {
  std::size_t number = 0;
  std::size_t start = 0;
  std::string line;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) end = bytes.size();
    ++number;
    // Only a CR that stood before a line feed belongs to the line end in text mode.
    if (ends == ListLineEnds::Text && end < bytes.size() && end > start && bytes[end - 1] == '\r')
      --end;
    if (end > start) {
      line.assign(bytes.data() + start, end - start);
      lineFound(number, line);
    }
    start = next;
  }
}

// Room for every line at once: the vector then holds no more than the list needs.
std::size_t LineCountBound(std::string_view bytes) {
  std::size_t count = 1;
  for (const char c : bytes) count += c == '\n';
  return count;
}

// The character at offset of a UTF-8 text for a message; "\xNN" for a byte that begins
// no well-formed sequence.
std::string CharacterForMessage(std::string_view utf8, std::size_t offset) {
  if (offset >= utf8.size()) return {};
  const int length = Utf8Length(static_cast<unsigned char>(utf8[offset]));
  if (length > 0 && offset + static_cast<std::size_t>(length) <= utf8.size()) {
    const std::string_view character = utf8.substr(offset, static_cast<std::size_t>(length));
    if (IsValidUtf8(character)) return std::string(character);
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(utf8[offset]));
  return hex;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Asks for the file's bytes and its folder's entry to reach the disk: a saved list is
// expected to survive a power failure that follows the save.
bool SyncFileAndFolder(const std::string& path, int& failure) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) failure = errno;
  if (fd >= 0) close(fd);
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    (void)fsync(folderFd);  // some file systems refuse to sync a folder; the file is what counts
    close(folderFd);
  }
  return failure == 0;
}

}  // namespace

std::string EscapeListText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  // Byte by byte is character by character here: no Shift_JIS second byte is a parenthesis.
  for (char c : text) {
    if (c == '(' || c == ')') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string FormatListLine(std::string_view search, std::string_view replace) {
  std::string line = "(";
  line += EscapeListText(search);
  line += ") (";
  line += EscapeListText(replace);
  line += ")\r\n";
  return line;
}

std::string FormatListFile(const std::vector<ReplacePair>& pairs) {
  std::string bytes;
  for (const ReplacePair& pair : pairs) bytes += FormatListLine(pair.search, pair.replace);
  return bytes;
}

bool WriteListFile(const std::string& path, const std::vector<ReplacePair>& pairs, int* error) {
  if (path.empty()) {
    SetError(error, ENOENT);
    return false;
  }
  // The rewriter replaces an existing file only, so a new list starts as an empty file
  // (its mode 0666 less the umask, as any new file) that the rewrite then fills.
  bool created = false;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    close(fd);
    created = true;
  } else if (errno != EEXIST) {
    SetError(error, errno);
    return false;
  }
  int failure = 0;
  if (!RewriteFile(path, FormatListFile(pairs), &failure)) {
    if (created) unlink(path.c_str());
    SetError(error, failure);
    return false;
  }
  if (!SyncFileAndFolder(path, failure)) {
    SetError(error, failure);
    return false;
  }
  return true;
}

std::string ReadListField(const char*& cursor) {
  std::string field;
  if (cursor != nullptr) ReadField(cursor, field);
  return field;
}

std::vector<ListLine> SplitListLines(std::string_view bytes, ListLineEnds ends) {
  std::vector<ListLine> lines;
  lines.reserve(LineCountBound(bytes));
  ForEachLine(bytes, ends, [&](std::size_t number, const std::string& line) {
    lines.push_back(ParseLine(number, line));
  });
  return lines;
}

namespace {

// The lines of a UTF-8 list as SplitUtf8ListLines describes them, each handed to lineRead.
template <typename LineRead>
void ForEachUtf8ListLine(std::string_view bytes, ListLineEnds ends, ListFileRead& result, LineRead lineRead) {
  result.bUtf8 = true;
  std::string search, replace;
  ForEachLine(bytes, ends, [&](std::size_t number, const std::string& line) {
    ListLine parsed = ParseLine(number, line, true);
    std::size_t bad = 0;
    const std::string* badField = &parsed.search;
    bool held = Utf8TextToSjis(parsed.search, search, &bad);
    if (held) {
      badField = &parsed.replace;
      held = Utf8TextToSjis(parsed.replace, replace, &bad);
    }
    if (!held) {
      if (result.problem == ListProblem::None) {
        result.problem = ListProblem::NotRepresentable;
        result.line = number;
        result.character = CharacterForMessage(*badField, bad);
      }
      ListLine empty;
      empty.number = number;
      lineRead(empty);
      return;
    }
    parsed.replaceUtf8 = std::move(parsed.replace);
    parsed.search.swap(search);
    parsed.replace.swap(replace);
    lineRead(parsed);
  });
}

}  // namespace

bool IsUtf8ListFile(std::string_view bytes) {
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) return true;
  bool nonAscii = false;
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      nonAscii = true;
      break;
    }
  }
  return nonAscii && IsValidUtf8(bytes);
}

std::vector<ListLine> SplitUtf8ListLines(std::string_view bytes, ListLineEnds ends, ListFileRead& result) {
  std::vector<ListLine> lines;
  lines.reserve(LineCountBound(bytes));
  ForEachUtf8ListLine(bytes, ends, result, [&](ListLine& line) { lines.push_back(std::move(line)); });
  return lines;
}

std::vector<ReplacePair> ListPairs(const std::vector<ListLine>& lines) {
  std::vector<ReplacePair> pairs;
  for (const ListLine& line : lines)
    if (line.HasPair()) pairs.push_back({line.search, line.replace});
  return pairs;
}

namespace {

// The bytes of a list file: a regular file of at most MAX_LIST_FILE_BYTES. The file is
// opened without waiting (a pipe with no writer would otherwise block the open) and its
// kind checked on the descriptor before anything is read.
ListProblem ReadListBytes(const std::string& path, std::string& bytes, int& error) {
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = path.empty() ? ENOENT : errno;
    if (error != ENXIO) return ListProblem::CannotRead;
    error = EINVAL;  // a socket, or a device with nothing behind it: open itself refuses it
    return ListProblem::NotRegularFile;
  }
  struct stat info {};
  ListProblem problem = ListProblem::None;
  if (fstat(fd, &info) != 0) {
    error = errno;
    problem = ListProblem::CannotRead;
  } else if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    problem = ListProblem::NotRegularFile;
  } else if (static_cast<unsigned long long>(info.st_size) > MAX_LIST_FILE_BYTES) {
    problem = ListProblem::TooLarge;
  } else {
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        problem = ListProblem::CannotRead;
        break;
      }
      if (n == 0) break;
      // The file may grow while it is read: the limit holds for what is read.
      if (bytes.size() + static_cast<std::size_t>(n) > MAX_LIST_FILE_BYTES) {
        problem = ListProblem::TooLarge;
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return problem;
}

}  // namespace

ListFileRead ReadListFileLines(const std::string& path, ListLineEnds ends, const ListLinesExpected& expected,
                               const ListLineRead& lineRead) {
  ListFileRead result;
  try {
    std::string bytes;
    result.problem = ReadListBytes(path, bytes, result.error);
    if (result.problem != ListProblem::None) return result;
    const bool utf8 = IsUtf8ListFile(bytes);
    if (expected) expected(LineCountBound(bytes), bytes.size(), utf8);
    if (utf8) {
      const std::string_view text =
          std::string_view(bytes).substr(bytes.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0 ? kUtf8Bom.size() : 0);
      ForEachUtf8ListLine(text, ends, result, lineRead);
    } else {
      ForEachLine(bytes, ends, [&](std::size_t number, const std::string& line) {
        ListLine parsed = ParseLine(number, line);
        lineRead(parsed);
      });
    }
  } catch (const std::bad_alloc&) {
    result = ListFileRead();
    result.problem = ListProblem::NoMemory;
  }
  return result;
}

ListFileRead ReadListFileChecked(const std::string& path, ListLineEnds ends, std::vector<ListLine>& lines) {
  lines.clear();
  const ListFileRead result = ReadListFileLines(
      path, ends, [&](std::size_t count, std::size_t, bool) { lines.reserve(count); },
      [&](ListLine& line) { lines.push_back(std::move(line)); });
  if (result.problem == ListProblem::NoMemory) {
    lines.clear();
    lines.shrink_to_fit();
  } else if (result.problem != ListProblem::None && result.problem != ListProblem::NotRepresentable) {
    lines.clear();
  }
  return result;
}

bool ReadListFile(const std::string& path, ListLineEnds ends, std::vector<ListLine>& lines, int* error) {
  const ListFileRead result = ReadListFileChecked(path, ends, lines);
  switch (result.problem) {
    case ListProblem::None:
    case ListProblem::NotRepresentable:
      return true;
    case ListProblem::CannotRead: SetError(error, result.error != 0 ? result.error : EIO); break;
    case ListProblem::NotRegularFile: SetError(error, result.error); break;
    case ListProblem::TooLarge: SetError(error, EFBIG); break;
    case ListProblem::NoMemory: SetError(error, ENOMEM); break;
  }
  return false;
}

bool IsValidListName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string GetListFilePath(std::string_view listFolder, std::string_view name) {
  if (listFolder.empty() || !IsValidListName(name)) return {};
  std::string path(listFolder);
  if (path.back() != '/') path += '/';
  path += name;
  path += ".txt";
  return path;
}

}  // namespace tarnel
