#include "ui/progress_text.h"

#include <cstdio>
#include <vector>

namespace tarnel {

std::string FormatProgressNumber(std::uint32_t value, std::uint32_t textStyle) {
  char buffer[32];
  if (textStyle & TPS_HEX) {
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(value));
  } else {
    // The number is shown as a signed value, as the bar always has.
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
  }
  return buffer;
}

std::string ProgressPositionText(const ProgressState& state, std::uint32_t textStyle) {
  const std::uint32_t shown = state.upper == state.lower ? 0u : state.pos + 1u;
  return FormatProgressNumber(shown, textStyle);
}

std::string ProgressTotalText(const ProgressState& state, std::uint32_t textStyle) {
  return FormatProgressNumber(state.upper - state.lower, textStyle);
}

std::string ProgressDisplayText(const ProgressState& state, std::uint32_t textStyle,
                                const std::string& windowText) {
  if (textStyle & TPS_WINDOWTEXT) return windowText;
  std::string text;
  switch (textStyle & (TPS_POSITION | TPS_TOTAL)) {
    case TPS_POSITION:
      text = ProgressPositionText(state, textStyle);
      break;
    case TPS_TOTAL:
      text = ProgressTotalText(state, textStyle);
      break;
    case TPS_POSITION | TPS_TOTAL:
      text = ProgressPositionText(state, textStyle) + "/" + ProgressTotalText(state, textStyle);
      break;
    default:
      break;
  }
  if (!text.empty()) text += ' ';
  return text;
}

int ProgressFillEnd(const ProgressState& state, int width) {
  if (state.upper == state.lower || width <= 0) return 0;
  // A position outside the range (the range moved under it) must not paint past the bar.
  const std::int64_t done = static_cast<std::int64_t>(state.pos) + 1 - state.lower;
  const std::int64_t span = static_cast<std::int64_t>(state.upper) - state.lower;
  std::int64_t end = done * width / span;
  if (end < 0) end = 0;
  if (end > width) end = width;
  return static_cast<int>(end);
}

std::string ProgressPercentText(const ProgressState& state) {
  const int percent = ProgressFillEnd(state, 100);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "% 3d%%", percent);
  return buffer;
}

namespace {

const std::string kEllipsis = "\u2026";

// Offsets of the characters of UTF-8 text, and its length at the end; a byte that begins
// no well-formed character counts as one.
std::vector<std::size_t> CharacterStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        length = 1;
        break;
      }
    }
    i += length;
  }
  starts.push_back(text.size());
  return starts;
}

// The largest n in [0, limit] for which fits(n) holds, fits being true up to some n and
// false beyond; -1 when even fits(0) fails.
template <typename Fits>
int LargestFitting(int limit, Fits fits) {
  if (!fits(0)) return -1;
  int low = 0;
  int high = limit;
  while (low < high) {
    const int middle = low + (high - low + 1) / 2;
    if (fits(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

}  // namespace

std::string ElidePathText(const std::string& text, int maxWidth, const std::function<int(const std::string&)>& width) {
  if (width(text) <= maxWidth) return text;
  const std::size_t slash = text.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string name = text.substr(nameStart);
  // The folder part without its last "/", which stays before the name.
  const std::string folder = nameStart == 0 ? std::string() : text.substr(0, slash);
  const std::string beforeName = nameStart == 0 ? std::string() : "/";

  const std::vector<std::size_t> folderChars = CharacterStarts(folder);
  const int folderCount = static_cast<int>(folderChars.size()) - 1;
  // Keeps `kept` characters of the folder part, the first half from its start.
  auto withFolder = [&](int kept) {
    const std::size_t head = folderChars[static_cast<std::size_t>((kept + 1) / 2)];
    const std::size_t tail = folderChars[static_cast<std::size_t>(folderCount - kept / 2)];
    return folder.substr(0, head) + kEllipsis + folder.substr(tail) + beforeName + name;
  };
  if (!folder.empty()) {
    const int kept = LargestFitting(folderCount - 1, [&](int n) { return width(withFolder(n)) <= maxWidth; });
    if (kept >= 0) return withFolder(kept);
  }
  // Not even "…/name" fits: the name keeps its end.
  const std::vector<std::size_t> nameChars = CharacterStarts(name);
  const int nameCount = static_cast<int>(nameChars.size()) - 1;
  auto withNameEnd = [&](int kept) {
    return kEllipsis + name.substr(nameChars[static_cast<std::size_t>(nameCount - kept)]);
  };
  const int kept = LargestFitting(nameCount, [&](int n) { return width(withNameEnd(n)) <= maxWidth; });
  return kept >= 0 ? withNameEnd(kept) : std::string();
}

std::string DurationText(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const std::int64_t hours = seconds / 3600;
  const std::int64_t minutes = seconds / 60 % 60;
  const std::int64_t rest = seconds % 60;
  std::string text;
  if (hours > 0) text += std::to_string(hours) + "時間";
  if (hours > 0 || minutes > 0) text += std::to_string(minutes) + "分";
  text += std::to_string(rest) + "秒";
  return text;
}

}  // namespace tarnel
