// The replacing core: the run's patterns filed by the first character they can match,
// and the steps that apply them to a buffer. Built once from the pairs; after that every
// method is const, so one core serves any number of buffers on any number of threads.
// What stepping through one buffer learns and leaves (the piece of the last step, the
// memo of the buffer) lives in a Cursor, one per caller and thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bucket_table.h"
#include "engine/text_list.h"
#include "engine/unmatchable_scan.h"
#include "pattern/literal_prefilter.h"
#include "pattern/literal_store.h"
#include "pattern/match_memo.h"
#include "pattern/search_pattern.h"
#include "text/encoding_guess.h"

namespace tarnel {

class CReplaceCore {
 public:
  // A bucket's patterns in the order of the pairs, each an entry: a plain text's index in
  // the literal store, or with OBJECT_BIT set the index of a compiled CSearchPattern. The
  // run request of a list (at most MAX_LIST_FILE_BYTES) holds far fewer than 2^31 pairs.
  using Bucket = CBucketTable::Bucket;
  static constexpr std::uint32_t OBJECT_BIT = 0x80000000u;

  static constexpr std::size_t BUCKET_COUNT = 0x10000;
  // Readers look up to three bytes past a character; data handed to the steps is followed
  // by this many zero bytes.
  static constexpr std::size_t READ_PADDING = 4;

  // One caller's stepping through its buffers. Not shared between threads.
  struct Cursor {
    Cursor() = default;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // The output piece of the last step: a pattern's stored replace form or the input
    // bytes copied. Valid until the next step.
    const char* m_pScratch = nullptr;
    // What matching has learnt about the buffer being stepped through; whoever starts on
    // a new buffer resets it.
    CMatchMemo m_matchMemo;
    // Where the literals the patterns require lie in that buffer; reset with the memo.
    CLiteralPrefilter::Finds m_literalFinds;
    // Both on by default; a test turns them off to compare with the plain walk, where every
    // pattern of a bucket is tried and every call scans from scratch.
    bool m_bSecondCharacterFilter = true;
    bool m_bMatchMemo = true;
    // Set by a caller whose buffer is a window of longer data, so that the end it passes is
    // not the data's end. A step whose result could depend on bytes from that end on (an
    // any-string or a repeat went on to within BoundedReach of it) sets m_bReachedEnd; its
    // result is then not to be used: the caller reads further and takes the step again.
    // Needs the match memo, which records how far the any-strings and repeats went.
    bool m_bOpenEnd = false;
    bool m_bReachedEnd = false;
    // A text copied with its padding, for ReplaceInText.
    std::string m_textBuffer;
  };

  CReplaceCore();
  ~CReplaceCore();
  CReplaceCore(const CReplaceCore&) = delete;
  CReplaceCore& operator=(const CReplaceCore&) = delete;

  // Compiles the pairs (search texts and replace texts as the run decoded them, paired by
  // index; an unpaired text is left out) and files them. Whatever was built before is gone.
  // replaceUtf8Texts: replace text i as typed in UTF-8, where one was (missing or empty:
  // the tables' UTF-8 form).
  void Build(const CTextList& searchTexts, const CTextList& replaceTexts, bool regex,
             const CTextList& replaceUtf8Texts = {});
  // The step tables of the block skip, for file contents (a run over names alone never
  // needs them). Part of building: done before the core is shared.
  void BuildStepTables();
  bool HasStepTables() const { return m_bStepTablesBuilt; }
  void Clear();

  // One step at p: the first pattern that matches gives its replace form, else one
  // character is copied. The piece is left in cursor.m_pScratch, its size in length. The
  // bytes from end on must be readable (READ_PADDING zero bytes).
  const char* ReplaceAt(Cursor& cursor, std::size_t& length, const char* p, const char* end, EncodingState& state,
                        bool* matched = nullptr) const;
  const char* MatchInBucket(Cursor& cursor, const Bucket& bucket, std::size_t* length, const char* p,
                            const char* end, bool& matched, EncodingState state) const;
  // How far past a step's start the step may look (patterns read, the block skip and the
  // readers' look past a character), in bytes; SIZE_MAX when a pattern can match an
  // unbounded run (an any-string or a repeat). Data read a window at a time is stepped
  // only where this much of it follows.
  std::size_t MatchReach() const;
  // The same, with the run an any-string or a repeat goes through left out: how far a step
  // may look past its start, or past where such a run stops.
  std::size_t BoundedReach() const;
  // Whether the block skip may be used: no pattern can start at any character.
  bool MayPass() const { return !m_bGeneralStartsAnywhere; }
  // True when no pattern can match at p or anywhere after it, as the literal each one
  // requires lies nowhere ahead (false where that is not known for every pattern).
  bool NothingMatchesFrom(Cursor& cursor, const char* p, const char* end, EncodingState state) const {
    return m_bPrefilterCoversAll && cursor.m_bMatchMemo &&
           m_prefilter.NoneMatchesFrom(cursor.m_literalFinds, p, end, state);
  }
  // Passes the characters at p where no pattern can match, each a step that copies itself;
  // stops where one may, at end (or just past it, after a character that runs past end) or
  // after budget steps. Returns the steps passed. reading: the one encoding of the whole
  // buffer, or Unknown; wellFormed: the buffer is well formed in it (CUnmatchableScan::Pass).
  // Passes nothing before BuildStepTables.
  std::size_t SkipUnmatchable(const Cursor& cursor, const char*& p, const char* end,
                              CUnmatchableScan::Reading reading, std::size_t budget, bool wellFormed = false) const;
  // Applies the patterns to a text (a name), read throughout in the encoding guessed for
  // it; a text of no one encoding starts unknown and keeps what the steps fix. False when
  // keepGoing went off (out is then incomplete).
  bool ReplaceInText(Cursor& cursor, std::string_view text, std::string& out,
                     const std::atomic<bool>* keepGoing = nullptr) const;

  const Bucket& GeneralBucket() const { return m_generalBucket; }
  const Bucket& BucketOf(unsigned code) const { return m_buckets[code & 0xFFFF]; }
  bool IsBucketUsed(unsigned code) const {
    return (m_bucketBits[(code & 0xFFFF) >> 6] >> (code & 63)) & 1;
  }

 private:
  // Tries one bucket while the encoding is unknown; a match fixes the state and gives the
  // position after it, else null.
  const char* TryBucket(Cursor& cursor, unsigned code, std::size_t& length, const char* p, const char* end,
                        EncodingState& state, EncodingState fixes, bool* matched) const;
  // Fills the second-character filters of the buckets in use.
  void BuildNextByteSets();
  // At a stop of the step tables in text read in state (an encoding, not ENC_NONE): the
  // width of the character ReplaceAt would copy there because no pattern can match after
  // all (the start filter rules it out); 0 where one may.
  std::size_t FalseStartWidth(const Cursor& cursor, const char* p, EncodingState state) const;
  // Fills the start filters from the buckets and their second-character sets; off while
  // the general bucket holds patterns (they may begin at many characters).
  void BuildStartFilters();
  // The literal prefilter of the patterns and the first bytes of the general bucket.
  void BuildPrefilters();
  // False when no pattern of the bucket code can match at p: every pattern there goes on
  // with a plain character, and none of the bytes where that character could begin (after
  // a first character of 1 to 4 bytes, as the readings of p allow) can begin it. Asking
  // this costs two loads of small tables; trying the patterns costs several cache misses.
  bool MayMatchAfterFirst(const Cursor& cursor, unsigned code, const char* p) const;
  // The same in text read in state (an encoding, not ENC_NONE), where the second character
  // begins at second: only that encoding's forms can follow.
  bool MayMatchAfterFirstIn(const Cursor& cursor, unsigned code, const char* second, EncodingState state) const;
  // Whether the call of pattern at p that gave result may have looked at the bytes near
  // end, so that data past end could change it (see Cursor::m_bOpenEnd).
  bool MayHaveReachedEnd(const Cursor& cursor, const CSearchPattern& pattern, const char* p, const char* end,
                         const MatchResult& result) const;

  // A pair's compiled pattern as the bucket entry names it (OBJECT_BIT set).
  const CSearchPattern& ObjectOf(std::uint32_t entry) const { return *m_patterns[entry & ~OBJECT_BIT]; }
  // Files a pattern (its entry) in the general bucket or in the bucket of its first code.
  void File(std::uint32_t entry, bool inGeneral, unsigned code);

  // Patterns with wildcards, sets, repeats or escapes; plain texts are in m_literals.
  std::vector<std::unique_ptr<CSearchPattern>> m_patterns;
  CLiteralStore m_literals;
  std::size_t m_maxLiteralChars = 0;  // the longest text in m_literals, in characters
  Bucket m_generalBucket;
  CBucketTable m_buckets;
  std::array<std::uint64_t, BUCKET_COUNT / 64> m_bucketBits{};
  // Indexed by a position's first two bytes (first | second << 8): 0 where a pattern
  // outside the general bucket may start, else the width of the character copied there.
  // m_legacySteps is for an unknown encoding: there a 3- or 4-byte UTF-8 lead carries
  // STEP_CHECK_UTF8, its UTF-8 width and its legacy width, as the sequence decides.
  static constexpr std::uint8_t STEP_CHECK_UTF8 = 0x80;
  std::array<std::uint8_t, BUCKET_COUNT> m_legacySteps{};
  std::array<std::uint8_t, BUCKET_COUNT> m_utf8Steps{};
  // For a buffer read as Shift_JIS or EUC-JP throughout (an EUC-JP three-byte code is a
  // stop: the step itself takes it whole).
  std::array<std::uint8_t, BUCKET_COUNT> m_sjisSteps{};
  std::array<std::uint8_t, BUCKET_COUNT> m_eucSteps{};
  bool m_bStepTablesBuilt = false;  // for the current patterns
  // Per bucket code, an index into m_nextByteSets (0: no filter): the first bytes of the
  // second character of every pattern in the bucket, in any encoding and in each one.
  using ByteSet = std::array<std::uint64_t, 4>;
  struct NextByteSets {
    ByteSet any, sjis, euc, utf8;
  };
  std::vector<std::uint16_t> m_nextByteSetOf;
  std::vector<NextByteSets> m_nextByteSets;
  // Per encoding, where a pattern may begin by the character there and the byte after it.
  CStartFilter m_utf8Starts;
  CStartFilter m_sjisStarts;
  CStartFilter m_eucStarts;
  CUnmatchableScan m_unmatchableScan;  // reads the step tables and the start filters
  // Patterns with wildcards, sets and repeats are tried only where the literal they
  // require lies within reach.
  CLiteralPrefilter m_prefilter;
  // Every pattern requires a literal (and they are few): NothingMatchesFrom can tell.
  bool m_bPrefilterCoversAll = false;
  // The first bytes of the general bucket's matches (stops of the step tables), and
  // whether they may begin anywhere (no passing then).
  std::array<bool, 256> m_generalFirstBytes{};
  bool m_bGeneralStartsAnywhere = false;
};

// The reading of a whole buffer whose encoding is known, as the steps' state; ENC_NONE
// where every position is tried in each encoding.
EncodingState FixedState(TextEncoding encoding);
// The same reading as the block skip names it.
CUnmatchableScan::Reading ScanReading(EncodingState fixedState);

}  // namespace tarnel
