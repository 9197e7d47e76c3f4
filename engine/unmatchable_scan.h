// Passes text in which no pattern can start 64 bytes at a time. The worker's step tables
// say, for a position's first two bytes, whether a pattern may start there (0) or how wide
// the character copied there is; stepping through them one character at a time is a chain
// of dependent loads. Here the character boundaries of a whole block follow from byte
// classes computed side by side, and only the positions whose first byte may begin a
// pattern are looked up in the tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/start_filter.h"
#include "text/code_tables.h"

namespace tarnel {

class CUnmatchableScan {
 public:
  static constexpr std::size_t BLOCK = 64;

  // How the text is read: Unknown tries every encoding at each position; the others read
  // the whole text in one encoding.
  enum class Reading { Unknown, Utf8, Sjis, Euc };

  // A few byte ranges hold the first bytes at which the tables must be asked (neighbouring
  // ranges are joined when there are more). Each is kept as its lowest byte and its width
  // less one, repeated to fill a vector of either instruction set.
  struct Ranges {
    static constexpr int COUNT = 4;
    std::uint8_t low[COUNT][32] = {};
    std::uint8_t span[COUNT][32] = {};
  };
  // What the block passes read.
  struct Tables {
    const std::uint8_t* legacy = nullptr;
    const std::uint8_t* utf8 = nullptr;
    const std::uint8_t* sjis = nullptr;
    const std::uint8_t* euc = nullptr;
    unsigned checkFlag = 0;
    // Where set, stops these filters rule out are passed (null: every stop is made).
    const CStartFilter* utf8Starts = nullptr;
    const CStartFilter* sjisStarts = nullptr;
    const CStartFilter* eucStarts = nullptr;
    Ranges legacyAsk;
    Ranges utf8Ask;
    Ranges sjisAsk;
    Ranges eucAsk;
  };

  // The worker's step tables, one per reading (65,536 entries indexed by
  // first | second << 8), kept alive and unchanged by the caller while the scan is used.
  // In legacy, an entry with checkFlag holds its UTF-8 width in bits 2-4 and its legacy
  // width in bits 0-1. sjis and euc hold the width of a Shift_JIS or EUC-JP character (an
  // EUC-JP three-byte code must be a stop: the blocks only know two-byte characters). The
  // block path stays off unless every entry agrees with the byte classes it relies on.
  void Build(const std::uint8_t* legacy, const std::uint8_t* utf8, const std::uint8_t* sjis,
             const std::uint8_t* euc, std::uint8_t checkFlag);
  bool Enabled() const { return m_enabled; }
  // Runs the 16-byte passes even where the 32-byte ones could, so that tests cover both on
  // any processor. Build has already checked the classes of both.
  void UseNarrowVectors() { m_avx2 = false; }

  // From a step start q, passes whole blocks while at least one lies before end, and steps
  // exactly as one character at a time would: q moves to the step start reached, one whose
  // entry is 0, the one after budget steps, or one from which the caller's own steps go on.
  // Returns the steps taken. wellFormed: the text from q to end is well formed in reading
  // (UTF-8, Shift_JIS or EUC-JP), as the encoding guess finds a whole buffer it names; each
  // character's width then follows from its first byte, which takes the blocks fewer vector
  // steps to tell. startFilters: a stop that the reading's start filter (SetStartFilters)
  // rules out is passed as any other character.
  std::size_t Pass(const char*& q, const char* end, Reading reading, std::size_t budget, bool wellFormed = false,
                   bool startFilters = false) const {
    if (!m_enabled || end - q < static_cast<std::ptrdiff_t>(BLOCK)) return 0;
    std::size_t steps = 0;
    wellFormed = wellFormed && reading != Reading::Unknown;
    const CStartFilter* const filter = !startFilters                ? nullptr
                                       : reading == Reading::Utf8 ? m_tables.utf8Starts
                                       : reading == Reading::Sjis ? m_tables.sjisStarts
                                       : reading == Reading::Euc  ? m_tables.eucStarts
                                                                  : nullptr;
    q = reading == Reading::Utf8 ? PassUtf8(wellFormed, filter, q, end, steps, budget)
                                 : PassLegacy(reading, wellFormed, filter, q, end, steps, budget);
    return steps;
  }
  // The start filters of the three readings, kept alive and unchanged by the caller while
  // the scan is used; null or not enabled for none. The filter of a legacy reading never
  // rules out an EUC-JP three-byte code (8F), whose width the blocks do not know.
  void SetStartFilters(const CStartFilter* utf8, const CStartFilter* sjis, const CStartFilter* euc) {
    const auto usable = [](const CStartFilter* f) { return f != nullptr && f->Enabled() ? f : nullptr; };
    m_tables.utf8Starts = usable(utf8);
    m_tables.sjisStarts = usable(sjis);
    m_tables.eucStarts = usable(euc);
  }

  // The width of a legacy entry with checkFlag at q: a whole UTF-8 sequence of a character
  // with a Shift_JIS code, else the legacy character.
  static unsigned CheckedWidth(const char* q, unsigned entry) {
    const CharUnit unit = Utf8UnitAt(q);
    return unit > 0xFFFF && HasSjisCode(DecodeUtf8(unit)) ? (entry >> 2) & 7 : entry & 3;
  }

 private:
  const char* PassLegacy(Reading reading, bool wellFormed, const CStartFilter* filter, const char* q,
                         const char* end, std::size_t& steps, std::size_t budget) const;
  const char* PassUtf8(bool wellFormed, const CStartFilter* filter, const char* q, const char* end,
                       std::size_t& steps, std::size_t budget) const;
  bool Validate() const;
  static Ranges MakeRanges(const bool (&bytes)[256]);

  Tables m_tables;
  bool m_legacyAsk[256] = {};  // a first byte of a 0 or checkFlag entry
  bool m_utf8Ask[256] = {};    // a first byte of a 0 entry
  bool m_sjisAsk[256] = {};
  bool m_eucAsk[256] = {};
  bool m_avx2 = false;         // the processor runs the 32-byte vector passes
  bool m_enabled = false;
};

}  // namespace tarnel
