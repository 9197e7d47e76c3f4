// What the text progress bar shows and how far it fills, apart from any painting.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tarnel {

// Text-style flags of CTextProgressCtrl::m_dwTextStyle.
inline constexpr std::uint32_t TPS_POSITION = 0x01;
inline constexpr std::uint32_t TPS_TOTAL = 0x02;
inline constexpr std::uint32_t TPS_HEX = 0x20;
inline constexpr std::uint32_t TPS_WINDOWTEXT = 0x40;

struct ProgressState {
  std::uint32_t lower = 0;
  std::uint32_t upper = 100;
  std::uint32_t pos = 0;
};

// "%d", or "0x%08X" with TPS_HEX.
std::string FormatProgressNumber(std::uint32_t value, std::uint32_t textStyle);
// pos + 1, or 0 for an empty range (upper equal to lower).
std::string ProgressPositionText(const ProgressState& state, std::uint32_t textStyle);
// upper - lower.
std::string ProgressTotalText(const ProgressState& state, std::uint32_t textStyle);
// The window text unchanged with TPS_WINDOWTEXT; else position, total or "position/total"
// by the two low bits, followed by a space when not empty.
std::string ProgressDisplayText(const ProgressState& state, std::uint32_t textStyle,
                                const std::string& windowText);
// Right end, relative to the left edge, of the filled part of a bar `width` wide: the
// position counts from 1, so the first position fills one step and the last the whole
// width. 0 for an empty range; never below 0 nor above width.
int ProgressFillEnd(const ProgressState& state, int width);

// Whole percent filled, formatted "% 3d" followed by "%".
std::string ProgressPercentText(const ProgressState& state);
// A path (UTF-8) cut to fit maxWidth as `width` measures it, so that the file name stays
// readable: characters come out of the middle of the folder part (everything up to and
// including the last "/"), replaced by "…"; the name stays whole. A name too wide on its own
// loses its beginning instead, keeping its end and extension. Unchanged when it fits.
std::string ElidePathText(const std::string& text, int maxWidth, const std::function<int(const std::string&)>& width);

// A duration as hours, minutes and seconds: "1時間2分3秒", "2分0秒", "5秒".
std::string DurationText(std::int64_t seconds);

}  // namespace tarnel
