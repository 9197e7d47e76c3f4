#include "lists/list_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "text/sjis.h"

namespace tarnel {
namespace {

constexpr CharCode kOpen = '(';
constexpr CharCode kClose = ')';
constexpr CharCode kEscape = '\\';

void SetError(int* error, int value) {
  if (error != nullptr) *error = value;
}

// Reads the field at the cursor; false when no "(" follows it on the line (the cursor then
// stands at the terminator).
bool ReadField(const char*& cursor, std::string& field) {
  field.clear();
  const char* p = cursor;
  for (CharCode c = SjisCodeAt(p); c != kOpen; c = SjisCodeAt(p)) {
    if (c == 0) {
      cursor = p;
      return false;
    }
    p += SjisCodeLength(c);
  }
  ++p;

  std::size_t depth = 1;
  for (CharCode c = SjisCodeAt(p); c != 0; c = SjisCodeAt(p)) {
    if (c == kEscape) {
      const CharCode next = SjisCodeAt(p + 1);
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

ListLine ParseLine(std::size_t number, const std::string& line) {
  ListLine result;
  result.number = number;
  const char* cursor = line.c_str();
  if (ReadField(cursor, result.search)) {
    result.fields = 1;
    if (ReadField(cursor, result.replace)) result.fields = 2;
  }
  return result;
}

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
      lines.push_back(ParseLine(number, line));
    }
    start = next;
  }
  return lines;
}

std::vector<ReplacePair> ListPairs(const std::vector<ListLine>& lines) {
  std::vector<ReplacePair> pairs;
  for (const ListLine& line : lines)
    if (line.HasPair()) pairs.push_back({line.search, line.replace});
  return pairs;
}

bool ReadListFile(const std::string& path, ListLineEnds ends, std::vector<ListLine>& lines,
                  int* error) {
  lines.clear();
  std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    SetError(error, path.empty() ? ENOENT : errno);
    return false;
  }
  std::string bytes;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  const int readError = errno;
  std::fclose(file);
  if (failed) {
    SetError(error, readError != 0 ? readError : EIO);
    return false;
  }
  lines = SplitListLines(bytes, ends);
  return true;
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
