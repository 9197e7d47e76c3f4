/*
 * Pairs a path's bytes with the text shown for them, so a differing text reveals an edit.
 */
#include "ui/path_text.h"

#include "text/code_tables.h"

namespace tarnel {

std::string PathToDisplay(const std::string& pathBytes) {
  if (IsValidUtf8(pathBytes)) return pathBytes;
  return SjisTextToUtf8(pathBytes);
}

void CPathField::SetBytes(std::string bytes) {
  m_strBytes = std::move(bytes);
  m_strDisplay = PathToDisplay(m_strBytes);
}

const std::string& CPathField::BytesFor(const std::string& shownUtf8) {
  if (shownUtf8 != m_strDisplay) {
    // Both are overwritten: typing the old text back later yields its UTF-8, not the earlier
    // bytes.
    m_strBytes = shownUtf8;
    m_strDisplay = shownUtf8;
  }
  return m_strBytes;
}

}  // namespace tarnel
