#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/encoding_guess.h"

namespace tarnel {
namespace {

std::string Bytes(std::initializer_list<unsigned> bytes) {
  std::string s;
  for (unsigned b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

std::string Repeat(const std::string& piece, std::size_t size) {
  std::string text;
  while (text.size() < size) text += piece;
  return text;
}

// Feeds text in pieces of 1 to maxPiece new bytes, each piece in a buffer of its own size
// (so that a read past it is caught under a sanitizer), handing again what was not taken.
TextEncoding GuessInPieces(const std::string& text, std::mt19937& random, std::size_t maxPiece) {
  CEncodingGuesser guesser;
  std::size_t taken = 0, available = 0;
  for (;;) {
    available = std::min(text.size(), available + 1 + random() % maxPiece);
    const bool last = available == text.size();
    const std::vector<char> piece(text.begin() + static_cast<std::ptrdiff_t>(taken),
                                  text.begin() + static_cast<std::ptrdiff_t>(available));
    const std::size_t used = guesser.Feed(std::string_view(piece.data(), piece.size()), last);
    EXPECT_LE(used, piece.size());
    if (last) {
      EXPECT_EQ(used, piece.size());
      break;
    }
    taken += used;
  }
  return guesser.Result();
}

TEST(EncodingGuesser, GivesTheWholeTextsGuessWhereverThePiecesAreCut) {
  const std::string sjisKana = Bytes({0x83, 0x65, 0x83, 0x58, 0x83, 0x67, 0x2C, 0x82, 0xA0});  // テスト,あ
  const std::string eucKana = Bytes({0xA4, 0xA2, 0xA4, 0xA4, 0xA5, 0xC6, 0x0A});                // あいテ
  const std::string eucKanji = Bytes({0xC6, 0xFC, 0xCB, 0xDC, 0xB8, 0xEC, 0x20});                // 日本語
  const std::string sjisHalfWidth = Bytes({0xB1, 0xB2, 0xB3, 0xC6, 0xDC, 0x20});                 // ｱｲｳﾆﾜ
  const std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC a \xC3\xA9\xF0\x9F\x98\x80";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"ASCII", Repeat("plain text, line\n", 5000)},
      {"ASCII then a lead byte cut off at the end", Repeat("abc", 300) + "\x82"},
      {"UTF-8", Repeat(utf8, 5000)},
      {"UTF-8 after a long ASCII prefix", Repeat("a", 70000) + utf8},
      {"UTF-8 spoilt at the end", Repeat(utf8, 3000) + "\xE6\x97"},
      {"UTF-8 spoilt far in", Repeat(utf8, 3000) + "\xED\xA0\x80" + Repeat(utf8, 50)},
      {"Shift_JIS", Repeat(sjisKana, 9000)},
      {"EUC-JP kana", Repeat(eucKana, 9000)},
      {"EUC-JP with three-byte codes", Repeat(eucKana + Bytes({0x8F, 0xAB, 0xD7, 0x8E, 0xB1}), 9000)},
      {"EUC-JP kanji and half-width katakana", Repeat(eucKanji + sjisHalfWidth, 90000)},
      // Valid in both readings: the likelihood over the first 64 KiB decides. あい in
      // EUC-JP reads as half-width katakana in Shift_JIS; E0 A1 is a level-2 kanji in both.
      {"EUC-JP kana, also valid Shift_JIS", Repeat(Bytes({0xA4, 0xA2, 0xA4, 0xA4}), 90000)},
      {"a tie early, EUC-JP kana later", Repeat(Bytes({0xE0, 0xA1}), 70000) + Repeat(Bytes({0xA4, 0xA2}), 90000)},
      {"EUC-JP kana early, a tie later", Repeat(Bytes({0xA4, 0xA2}), 200) + Repeat(Bytes({0xE0, 0xA1}), 90000)},
      {"Shift_JIS then UTF-8 (mixed)", Repeat(sjisKana, 2000) + Repeat(utf8, 2000)},
      {"Shift_JIS spoilt near the end", Repeat(sjisKana, 9000) + "\xFD" + sjisKana},
      {"EUC-JP then Shift_JIS", Repeat(eucKana, 9000) + sjisKana},
  };
  std::mt19937 random(24);
  for (const Case& c : cases) {
    const TextEncoding whole = GuessEncoding(c.text);
    for (const std::size_t maxPiece : {std::size_t{1}, std::size_t{5}, std::size_t{70}, std::size_t{4096},
                                       std::size_t{100000}}) {
      for (int round = 0; round < 3; ++round) {
        EXPECT_STREQ(EncodingName(GuessInPieces(c.text, random, maxPiece)), EncodingName(whole))
            << c.what << ", pieces up to " << maxPiece;
      }
    }
  }
}

// Random texts of characters of every reading (and now and then any byte), cut at random:
// the pieces' guess is the whole text's, whichever reading holds out longest.
TEST(EncodingGuesser, AgreesWithTheWholeTextsGuessOnRandomTexts) {
  const std::vector<std::string> pieces = {
      "a", "line\n", std::string(70, 'x'), "\xE3\x83\x86", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xED\x9F\xBF",
      Bytes({0x83, 0x65}), Bytes({0xB1}), Bytes({0xE0, 0x41}), Bytes({0xFC, 0xFC}), Bytes({0xA4, 0xA2}),
      Bytes({0xC6, 0xFC}), Bytes({0x8E, 0xB1}), Bytes({0x8F, 0xAB, 0xD7}), Bytes({0xE0, 0xA1})};
  std::mt19937 random(20261217);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // A few kinds of piece per text, so that one reading often holds out to the end.
    const std::size_t kinds[] = {random() % pieces.size(), random() % pieces.size(), random() % pieces.size()};
    const std::size_t length = random() % 3000;
    while (text.size() < length) {
      if (random() % 200 == 0) {
        text.push_back(static_cast<char>(random() & 0xFF));
      } else {
        text += pieces[kinds[random() % 3]];
      }
    }
    ASSERT_STREQ(EncodingName(GuessInPieces(text, random, 1 + random() % 200)), EncodingName(GuessEncoding(text)))
        << "round " << round;
  }
}

TEST(EncodingGuesser, IsDecidedOnceNoReadingFits) {
  CEncodingGuesser guesser;
  guesser.Feed(Bytes({0x41, 0x80, 0xFF, 0x41, 0x41, 0x41}), false);
  EXPECT_TRUE(guesser.Decided());
  guesser.Feed("AAAA", true);
  EXPECT_EQ(guesser.Result(), TextEncoding::Unknown);
  CEncodingGuesser open;
  open.Feed(Bytes({0x83, 0x65, 0x41, 0x41, 0x41}), false);
  EXPECT_FALSE(open.Decided());
}

}  // namespace
}  // namespace tarnel
