// Paths between the file system and the window: a path is shown decoded from UTF-8, or
// from Shift_JIS when its bytes are not valid UTF-8 (a legacy name), and what the user types
// becomes UTF-8 bytes. A shown path that the user has not edited keeps its own bytes.
#pragma once

#include <string>

namespace tarnel {

// The UTF-8 text to show for a path's bytes.
std::string PathToDisplay(const std::string& pathBytes);

// A path field of the window: the bytes behind the text it shows.
class CPathField {
 public:
  void SetBytes(std::string bytes);
  // The bytes for the text now in the field: the stored bytes while the text is still the
  // one shown for them, else the text itself as UTF-8.
  const std::string& BytesFor(const std::string& shownUtf8);
  const std::string& Display() const { return m_strDisplay; }
  const std::string& Bytes() const { return m_strBytes; }

 private:
  std::string m_strBytes;
  std::string m_strDisplay;
};

}  // namespace tarnel
