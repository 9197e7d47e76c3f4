#include "ui/progress_text.h"

#include <cstdio>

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
