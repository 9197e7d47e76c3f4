/*
 * Checks a progress bar widget through its public calls: range and position rules, stepping, text,
 * timer, and the pixels it paints. Each test builds its own bar, so no state passes between them.
 * The painting tests size the bar first, then grab it into an image and count exact colours in
 * column ranges with CountColour. The text tests set m_dwTextStyle directly and read the result
 * after the next SetPos.
 */
#include "ui/text_progress_ctrl.h"

#include <QFontMetrics>
#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(CTextProgressCtrl, IgnoresBadRangesAndPositions) {
  CTextProgressCtrl bar;
  EXPECT_EQ(bar.GetPos(), 0u);
  // Starts at 99 so that the 0 expected below proves the call wrote the lower bound through the
  // pointer; the upper bound is the return value.
  std::uint32_t lower = 99;
  EXPECT_EQ(bar.GetRange32(&lower), 100u);
  EXPECT_EQ(lower, 0u);

  bar.SetRange32(10, 5);  // lower above upper: ignored
  EXPECT_EQ(bar.GetRange(&lower), 100u);
  EXPECT_EQ(lower, 0u);

  // SetPos returns the position held before the call, here the initial 0.
  EXPECT_EQ(bar.SetPos(40), 0u);
  EXPECT_EQ(bar.SetPos(101), 40u);  // above the range: unchanged, the current one returned
  EXPECT_EQ(bar.GetPos(), 40u);

  bar.SetRange(50, 60);  // the position is not clamped by a new range
  EXPECT_EQ(bar.GetPos(), 40u);
  EXPECT_EQ(bar.SetPos(49), 40u);  // below the new range
  EXPECT_EQ(bar.GetPos(), 40u);
  EXPECT_EQ(bar.SetPos(60), 40u);
  EXPECT_EQ(bar.GetPos(), 60u);
}

TEST(CTextProgressCtrl, StepItWrapsToTheLowerBound) {
  CTextProgressCtrl bar;
  bar.SetRange32(3, 6);
  bar.SetPos(5);
  bar.SetStep(1);
  // The upper bound itself is a valid stop: 5 + 1 gives 6. Only the next step, to 7, passes it and
  // lands on 3.
  bar.StepIt();
  EXPECT_EQ(bar.GetPos(), 6u);
  bar.StepIt();
  EXPECT_EQ(bar.GetPos(), 3u);
  bar.SetStep(2);
  bar.StepIt();
  EXPECT_EQ(bar.GetPos(), 5u);
}

TEST(CTextProgressCtrl, RefreshPutsTheNumbersIntoTheWindowText) {
  CTextProgressCtrl bar;
  bar.SetWindowText(QStringLiteral("Progress1"));
  bar.SetPos(7);  // no text style yet: the window text stays
  EXPECT_EQ(bar.GetWindowText(), QStringLiteral("Progress1"));
  bar.m_dwTextStyle = TPS_POSITION | TPS_TOTAL;
  bar.SetRange32(0, 10);
  bar.SetPos(4);
  // Position 4 in the range 0 to 10 is shown counted from one, as 5, and the trailing space
  // belongs to the text.
  EXPECT_EQ(bar.GetWindowText(), QStringLiteral("5/10 "));
  EXPECT_EQ(bar.GetDisplayText(), QStringLiteral("5/10 "));
  bar.m_dwTextStyle = TPS_WINDOWTEXT;
  bar.SetWindowText(QStringLiteral("/data/検索.txt"));
  bar.SetPos(9);
  EXPECT_EQ(bar.GetDisplayText(), QStringLiteral("/data/検索.txt"));
}

TEST(CTextProgressCtrl, OwnTimerRunsOnlyWhenStarted) {
  CTextProgressCtrl bar;
  EXPECT_FALSE(bar.IsTimerActive());
  bar.StartTimer(50);
  EXPECT_TRUE(bar.IsTimerActive());
  EXPECT_EQ(bar.m_nTimerInterval, 50);
}

// Counts the pixels of exactly one colour in the columns [from, to).
int CountColour(const QImage& image, int from, int to, QRgb colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    // The mask drops the alpha byte. Blended pixels at glyph edges match neither text colour, so
    // they are not counted.
    for (int x = from; x < to; ++x) count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  }
  return count;
}

TEST(CTextProgressCtrl, DrawsTheTextInTwoColoursAcrossTheBoundary) {
  CTextProgressCtrl bar;
  bar.resize(400, 40);
  QFont font = bar.font();
  font.setPixelSize(30);
  font.setBold(true);
  bar.setFont(font);
  bar.m_dwTextStyle = TPS_WINDOWTEXT;
  // Solid block glyphs give large areas of pure text colour on both sides of the boundary.
  bar.SetWindowText(QStringLiteral("██████████████"));
  bar.SetRange32(0, 100);
  // Position 49 counts as 50 of 100, so half of the 400 columns are filled.
  bar.SetPos(49);  // the fill ends at 200, under the middle of the text

  const QImage image = bar.grab().toImage();
  // The grab is in device pixels; under a scaled display the column limits below would be wrong,
  // so the test stops here.
  ASSERT_EQ(image.width(), 400);
  const QRgb fill = qRgb(0, 64, 0);
  const QRgb light = bar.palette().color(QPalette::HighlightedText).rgb();
  const QRgb normal = bar.palette().color(QPalette::ButtonText).rgb();
  const QRgb face = bar.palette().color(QPalette::Button).rgb();
  // With equal colours the counts below could not tell the two halves apart.
  ASSERT_NE(light, normal);

  EXPECT_GT(CountColour(image, 0, 200, fill), 0);
  EXPECT_EQ(CountColour(image, 200, 400, fill), 0);
  EXPECT_GT(CountColour(image, 200, 400, face), 0);
  EXPECT_EQ(CountColour(image, 0, 200, face), 0);
  // The text: light over the filled part only, normal over the rest only.
  EXPECT_GT(CountColour(image, 0, 200, light), 0);
  EXPECT_EQ(CountColour(image, 200, 400, light), 0);
  EXPECT_GT(CountColour(image, 200, 400, normal), 0);
  EXPECT_EQ(CountColour(image, 0, 200, normal), 0);
  image.save(QStringLiteral(TARNEL_SCREENSHOT_DIR "/progress_two_colours.png"));
}

TEST(CTextProgressCtrl, ALongPathKeepsItsFileNameReadable) {
  CTextProgressCtrl bar;
  bar.resize(300, 20);
  bar.m_dwTextStyle = TPS_WINDOWTEXT;
  const QString path = QStringLiteral("/ドキュメント/二〇二六年度/営業部/見積書と請求書の控え/取引先別/最終版/報告書.txt");
  bar.SetWindowText(path);
  const QString shown = bar.ShownText();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("/報告書.txt"))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("/ドキュ"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026)));
  EXPECT_LE(QFontMetrics(bar.font()).horizontalAdvance(shown), bar.width());
  EXPECT_EQ(bar.GetDisplayText(), path);  // only the drawing is cut

  bar.resize(1200, 20);  // room enough: the whole path
  EXPECT_EQ(bar.ShownText(), path);
}

TEST(CTextProgressCtrl, EmptyRangeFillsNothing) {
  CTextProgressCtrl bar;
  bar.resize(200, 20);
  // Equal bounds are accepted, unlike reversed ones. The span is then zero, and the position text
  // is 0 rather than 1.
  bar.SetRange32(0, 0);
  bar.SetPos(0);
  const QImage image = bar.grab().toImage();
  EXPECT_EQ(CountColour(image, 0, 200, qRgb(0, 64, 0)), 0);
  EXPECT_EQ(bar.GetPositionText(), QStringLiteral("0"));
}

}  // namespace
}  // namespace tarnel
