// The block scan against one step at a time over the same step tables, from every start
// offset of mixed data, so that every kind of character meets every block position.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/unmatchable_scan.h"
#include "text/code_tables.h"
#include "text/sjis.h"

namespace tarnel::test {
namespace {

constexpr std::uint8_t CHECK = 0x80;

unsigned PairAt(const char* q) {
  return static_cast<unsigned char>(q[0]) | (static_cast<unsigned>(static_cast<unsigned char>(q[1])) << 8);
}

// Tables as the worker builds them: patterns may start at 'd', at 8C 9F (検 in Shift_JIS),
// at B8 A1 (EUC-JP), at E6 A4 (UTF-8) and at every four-byte UTF-8 lead.
// A file read as Shift_JIS or EUC-JP throughout stops at the same codes, and EUC-JP also
// at every three-byte code.
struct StepTables {
  std::array<std::uint8_t, 0x10000> legacy{};
  std::array<std::uint8_t, 0x10000> utf8{};
  std::array<std::uint8_t, 0x10000> sjis{};
  std::array<std::uint8_t, 0x10000> euc{};

  StepTables() {
    for (unsigned index = 0; index < 0x10000; ++index) {
      const unsigned first = index & 0xFF, second = index >> 8;
      const bool wide = (IsSjisLead(first) && IsSjisTrail(second)) || (IsEucLead(first) && IsEucTrail(second));
      const int length = Utf8Length(first);
      const bool stop = first == 'd' || (first == 0x8C && second == 0x9F) || (first == 0xB8 && second == 0xA1) ||
                        (first == 0xE6 && second == 0xA4) || length == 4;
      if (stop) {
        legacy[index] = 0;
      } else if (length == 3) {
        legacy[index] = static_cast<std::uint8_t>(CHECK | (3 << 2) | (wide ? 2 : 1));
      } else {
        legacy[index] = wide ? 2 : 1;
      }
      utf8[index] = stop ? 0 : static_cast<std::uint8_t>(std::max(length, 1));
      sjis[index] = stop ? 0 : IsSjisLead(first) && IsSjisTrail(second) ? 2 : 1;
      euc[index] = stop || first == 0x8F ? 0 : IsEucLead(first) && IsEucTrail(second) ? 2 : 1;
    }
  }

  const std::uint8_t* For(CUnmatchableScan::Reading reading) const {
    switch (reading) {
      case CUnmatchableScan::Reading::Utf8: return utf8.data();
      case CUnmatchableScan::Reading::Sjis: return sjis.data();
      case CUnmatchableScan::Reading::Euc: return euc.data();
      default: return legacy.data();
    }
  }
};

using Reading = CUnmatchableScan::Reading;

// One step at a time, as the worker's own loop goes.
const char* StepByStep(const StepTables& t, const char* q, const char* end, Reading reading, std::size_t& steps,
                       std::size_t budget) {
  while (q < end && steps < budget) {
    unsigned width = t.For(reading)[PairAt(q)];
    if (width == 0) break;
    if (reading == Reading::Unknown && (width & CHECK)) width = CUnmatchableScan::CheckedWidth(q, width);
    q += width;
    ++steps;
  }
  return q;
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Long runs of each encoding, characters cut short before text that a pattern may start,
// stray and misread bytes.
std::string MixedData(std::mt19937& rng) {
  const std::vector<std::string> pieces = {
      Repeat("\x82\xA0\x83\x41\x88\x9F\x93\xFA", 20),  // Shift_JIS
      Repeat("\xA4\xA2\xB0\xA1\xC6\xFC", 20),          // EUC-JP
      Repeat("\xE3\x81\x82\xE6\x97\xA5", 20),          // UTF-8
      Repeat("\x88\x8C\x9F", 30),                      // 検 when read one byte off
      Repeat("\xB0\xB8\xA1", 30),
      "\xE3" "data", "\xE6\xA4" "data", "\xC3" "d", "\xE6\xA4\x9C", "\xF0\xA0\x80\x8B",
      "\x80", "\xBF\xBF", "\xF8", "\xE0\x40\xEA\xA4", "abc ", "\n", "\x8F\xAB\xD7", "\x8E\xB1"};
  std::string out;
  while (out.size() < 3000) out += pieces[rng() % pieces.size()];
  return out;
}

// Pass from begin + offset against single steps from there: the same end and count, and
// it ends at a pattern's start, with the budget spent, or near the end.
void ExpectPassFrom(const CUnmatchableScan& scan, const StepTables& tables, const char* begin, const char* end,
                    std::size_t offset, Reading reading, std::size_t budget, bool wellFormed) {
  const int r = static_cast<int>(reading);
  const char* q = begin + offset;
  const std::size_t steps = scan.Pass(q, end, reading, budget, wellFormed);
  std::size_t expectedSteps = 0;
  const char* const expected = StepByStep(tables, begin + offset, q, reading, expectedSteps, budget);
  ASSERT_EQ(expected - begin, q - begin) << "reading " << r << " budget " << budget << " from " << offset;
  ASSERT_EQ(expectedSteps, steps) << "reading " << r << " budget " << budget << " from " << offset;
  const unsigned entry = tables.For(reading)[PairAt(q)];
  ASSERT_TRUE(q >= end || entry == 0 || steps == budget || end - q < 64) << "from " << offset;
}

// The scan over the step tables, on the widest vectors this processor runs or (narrow) on
// the 16-byte ones every x86-64 has.
void BuildScan(CUnmatchableScan& scan, const StepTables& tables, bool narrow) {
  scan.Build(tables.legacy.data(), tables.utf8.data(), tables.sjis.data(), tables.euc.data(), CHECK);
  if (narrow) scan.UseNarrowVectors();
}

// Pass from every offset of data, in every reading and with three budgets, against single steps.
void ExpectSameAsSingleSteps(const CUnmatchableScan& scan, const StepTables& tables, const std::string& data) {
  const char* const begin = data.data();
  const char* const end = begin + data.size() - 4;
  for (const Reading reading : {Reading::Unknown, Reading::Utf8, Reading::Sjis, Reading::Euc}) {
    for (const std::size_t budget : {std::size_t{7}, std::size_t{100}, std::size_t{1} << 30}) {
      for (std::size_t offset = 0; offset + CUnmatchableScan::BLOCK <= data.size() - 4; ++offset) {
        ExpectPassFrom(scan, tables, begin, end, offset, reading, budget, false);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

TEST(UnmatchableScan, StepsAsOneCharacterAtATimeWould) {
  BuildCodeTables();
  const StepTables tables;
  std::mt19937 rng(99);
  std::string data = MixedData(rng);
  data.append(4, '\0');  // the readers' padding
  // The widest vectors this processor runs, then the 16-byte ones every x86-64 has.
  for (const bool narrow : {false, true}) {
    SCOPED_TRACE(narrow ? "16-byte vectors" : "widest vectors");
    CUnmatchableScan scan;
    BuildScan(scan, tables, narrow);
    ASSERT_TRUE(scan.Enabled());
    ExpectSameAsSingleSteps(scan, tables, data);
  }
}

// Random text well formed in one encoding, with the stops of StepTables among its
// characters; starts receives where each character begins.
std::string WellFormedData(Reading reading, std::mt19937& rng, std::vector<std::size_t>& starts) {
  const auto pick = [&rng](unsigned low, unsigned high) { return static_cast<char>(low + rng() % (high - low + 1)); };
  std::string out;
  while (out.size() < 3000) {
    starts.push_back(out.size());
    const unsigned kind = rng() % 8;
    if (kind == 0) {
      out += pick('a', 'f');  // 'd' stops
      continue;
    }
    switch (reading) {
      case Reading::Utf8:
        if (kind == 1) {
          out += "\xC3\xA9";
        } else if (kind == 2) {
          out += "\xE6\xA4\x9C";  // 検: stops
        } else if (kind == 3) {
          out += "\xF0\xA0\x80\x8B";  // four bytes: stops
        } else {
          out += pick(0xE3, 0xE9);
          out += pick(0x80, 0xBF);
          out += pick(0x80, 0xBF);
        }
        break;
      case Reading::Sjis:
        if (kind == 1) {
          out += pick(0xA1, 0xDF);  // half-width katakana
        } else if (kind == 2) {
          out += "\x8C\x9F";  // 検: stops
        } else {
          out += rng() % 4 == 0 ? pick(0xE0, 0xFC) : pick(0x81, 0x9F);
          out += rng() % 3 == 0 ? pick(0x40, 0x7E) : pick(0x80, 0xFC);
        }
        break;
      default:
        if (kind == 1) {
          out += '\x8E';
          out += pick(0xA1, 0xDF);
        } else if (kind == 2) {
          out += "\xB8\xA1";  // 検: stops
        } else if (kind == 3) {
          out += '\x8F';  // three bytes: stops
          out += pick(0xA1, 0xFE);
          out += pick(0xA1, 0xFE);
        } else {
          out += pick(0xA1, 0xFE);
          out += pick(0xA1, 0xFE);
        }
        break;
    }
  }
  return out;
}

// Text the encoding guess found well formed may be passed by first bytes alone: the same
// steps, from every character's start, as one character at a time.
TEST(UnmatchableScan, StepsInWellFormedTextAsOneCharacterAtATimeWould) {
  BuildCodeTables();
  const StepTables tables;
  for (const bool narrow : {false, true}) {
    SCOPED_TRACE(narrow ? "16-byte vectors" : "widest vectors");
    CUnmatchableScan scan;
    BuildScan(scan, tables, narrow);
    ASSERT_TRUE(scan.Enabled());
    for (const Reading reading : {Reading::Utf8, Reading::Sjis, Reading::Euc}) {
      const int r = static_cast<int>(reading);
      std::mt19937 rng(7 + r);
      std::vector<std::size_t> starts;
      std::string data = WellFormedData(reading, rng, starts);
      const std::size_t size = data.size();
      data.append(4, '\0');  // the readers' padding
      const char* const begin = data.data();
      const char* const end = begin + size;
      for (const std::size_t budget : {std::size_t{7}, std::size_t{1} << 30}) {
        for (const std::size_t offset : starts) {
          if (offset + CUnmatchableScan::BLOCK > size) break;
          ExpectPassFrom(scan, tables, begin, end, offset, reading, budget, true);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarnel::test
