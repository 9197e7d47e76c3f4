/*
 * Setters store range, position and style in shared members, and painting reads them back later,
 * so a change and its drawing can happen on different threads. Each range or position change ends
 * in AfterChange, which either refreshes at once or relies on the widget's timer, whose ticks call
 * Refresh. Refresh schedules a paint event, and that leads through Draw to ShownText, which fits
 * the formatted text to the width. The time texts depend on ResetStartTime having set the start.
 */
#include "ui/text_progress_ctrl.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>
#include <QThread>
#include <QTimerEvent>

namespace tarnel {
namespace {

const QColor kFillColour(0, 64, 0);
// Room kept free at each end of the bar, so that a text cut to fit does not touch the edge.
constexpr int kTextMargin = 3;

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background before a paint event, so Draw has to cover the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CTextProgressCtrl::~CTextProgressCtrl() = default;

bool CTextProgressCtrl::Create(const QString& text, const QRect& rect, QWidget* parent, int id) {
  // The parent is set before the geometry because a child's rectangle is in its parent's
  // coordinates. Changing the parent hides a Qt widget, so it must be shown afterwards.
  setParent(parent);
  setGeometry(rect);
  SetWindowText(text);
  m_nId = id;
  if (m_nTimerInterval != 0) StartTimer(m_nTimerInterval);
  return true;
}

ProgressState CTextProgressCtrl::State() const {
  ProgressState state;
  state.lower = m_nLower.load();
  state.upper = m_nUpper.load();
  state.pos = m_nPos.load();
  return state;
}

void CTextProgressCtrl::Draw(QPainter* painter) {
  if (painter == nullptr) {
    // repaint() comes back through paintEvent with a real painter, so this recursion goes one
    // level deep.
    repaint();
    return;
  }
  const QRect r = rect();
  const int fillEnd = ProgressFillEnd(State(), r.width());
  const QRect filled(r.left(), r.top(), fillEnd, r.height());
  // The two parts share the boundary fillEnd and together span the full width: at width 200 and
  // fillEnd 50, filled covers x 0 to 49 and empty 50 to 199.
  const QRect empty(r.left() + fillEnd, r.top(), r.width() - fillEnd, r.height());

  painter->fillRect(empty, palette().color(QPalette::Button));
  painter->fillRect(filled, kFillColour);

  const QString text = ShownText();
  painter->setFont(font());
  // The same text is drawn twice in the same place, each time clipped to one part, so a letter
  // crossing the boundary changes colour exactly there.
  painter->setClipRect(filled);
  painter->setPen(palette().color(QPalette::HighlightedText));
  painter->drawText(r, Qt::AlignCenter, text);
  painter->setClipRect(empty);
  painter->setPen(palette().color(QPalette::ButtonText));
  painter->drawText(r, Qt::AlignCenter, text);
  painter->setClipping(false);
  // The trough's edge: the button face is the window's own colour in most styles, so an idle
  // bar would otherwise be an empty band.
  painter->setPen(palette().color(QPalette::Mid));
  painter->setBrush(Qt::NoBrush);
  // A one-pixel outline falls one pixel beyond the rectangle's width and height, so without the -1
  // the right and bottom edges would be cut off.
  painter->drawRect(r.adjusted(0, 0, -1, -1));
}

QString CTextProgressCtrl::ShownText() const {
  const QString text = GetDisplayText();
  const QFontMetrics metrics(font());
  const int room = width() - 2 * kTextMargin;
  if (metrics.horizontalAdvance(text) <= room) return text;
  // The eliding works on UTF-8 bytes, so each candidate is turned back into a QString to be
  // measured in the pixels of the current font.
  const std::string shown = ElidePathText(text.toStdString(), room, [&metrics](const std::string& part) {
    return metrics.horizontalAdvance(FromUtf8(part));
  });
  return FromUtf8(shown);
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Draw(&painter);
}

void CTextProgressCtrl::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_ownTimer.timerId()) {
    Refresh();
    return;
  }
  QWidget::timerEvent(event);
}

bool CTextProgressCtrl::IsTimerActive() const { return m_bTimerActive; }

QString CTextProgressCtrl::GetDisplayText() const {
  return FromUtf8(ProgressDisplayText(State(), m_dwTextStyle.load(), GetWindowText().toStdString()));
}

QString CTextProgressCtrl::GetPercentText() const { return FromUtf8(ProgressPercentText(State())); }

QString CTextProgressCtrl::GetElapsedTimeText() const {
  return FromUtf8(DurationText(std::time(nullptr) - m_tStart));
}

QString CTextProgressCtrl::GetRemainingTimeText() const {
  const ProgressState state = State();
  // A width of 10000 turns the fill into hundredths of a percent. With 2500 done after 30 seconds,
  // the estimate is 30 * 7500 / 2500 = 90 seconds; with nothing done the text is empty, which also
  // avoids dividing by zero.
  const int done = ProgressFillEnd(state, 10000);
  if (done <= 0) return QString();
  const std::int64_t elapsed = std::time(nullptr) - m_tStart;
  return FromUtf8(DurationText(elapsed * (10000 - done) / done));
}

void CTextProgressCtrl::SetTextStyle(std::uint32_t style) { m_dwTextStyle = style; }

QString CTextProgressCtrl::GetTotalText() const {
  return FromUtf8(ProgressTotalText(State(), m_dwTextStyle.load()));
}

QString CTextProgressCtrl::GetPositionText() const {
  return FromUtf8(ProgressPositionText(State(), m_dwTextStyle.load()));
}

void CTextProgressCtrl::ResetStartTime() { m_tStart = std::time(nullptr); }

void CTextProgressCtrl::SetStep(int step) { m_nStep = step; }

void CTextProgressCtrl::StartTimer(int periodMs) {
  m_nTimerInterval = periodMs;
  m_ownTimer.stop();
  m_ownTimer.start(periodMs, this);
  m_bTimerActive = true;
}

void CTextProgressCtrl::StepIt() {
  std::uint32_t pos = m_nPos.load() + static_cast<std::uint32_t>(m_nStep.load());
  // Stepping past the upper bound restarts at the lower one: in 0 to 100 with step 30, position 90
  // becomes 120 and then 0. Landing exactly on 100 stays.
  if (pos > m_nUpper.load()) pos = m_nLower.load();
  m_nPos = pos;
  AfterChange();
}

void CTextProgressCtrl::SetRange(std::uint32_t lower, std::uint32_t upper) { SetRange32(lower, upper); }

void CTextProgressCtrl::SetRange32(std::uint32_t lower, std::uint32_t upper) {
  if (lower > upper) return;
  m_nLower = lower;
  m_nUpper = upper;
  AfterChange();
}

std::uint32_t CTextProgressCtrl::SetPos(std::uint32_t pos) {
  const std::uint32_t old = m_nPos.load();
  // A position outside the range is ignored, not clamped; the return value is the previous
  // position either way.
  if (pos < m_nLower.load() || pos > m_nUpper.load()) return old;
  m_nPos = pos;
  AfterChange();
  return old;
}

void CTextProgressCtrl::AfterChange() {
  if (m_nTimerInterval == 0) {
    Refresh();
  } else if (!m_bTimerActive && OnGuiThread()) {
    StartTimer(m_nTimerInterval);
  }
}

bool CTextProgressCtrl::OnGuiThread() const { return QThread::currentThread() == thread(); }

void CTextProgressCtrl::Refresh() {
  if (m_dwTextStyle.load() != 0) {
    // The text is built before the lock is taken, because GetDisplayText locks m_textLock through
    // GetWindowText and std::mutex is not recursive.
    const QString display = GetDisplayText();
    {
      std::lock_guard<std::mutex> lock(m_textLock);
      if (display == m_strWindowText) return;
      m_strWindowText = display;
    }
  }
  // From the worker the owner's timer does the repainting; widgets are the GUI thread's.
  if (OnGuiThread()) update();
}

std::uint32_t CTextProgressCtrl::GetRange(std::uint32_t* lower) const { return GetRange32(lower); }

std::uint32_t CTextProgressCtrl::GetRange32(std::uint32_t* lower) const {
  if (lower != nullptr) *lower = m_nLower.load();
  return m_nUpper.load();
}

std::uint32_t CTextProgressCtrl::GetPos() const { return m_nPos.load(); }

void CTextProgressCtrl::SetWindowText(const QString& text) {
  std::lock_guard<std::mutex> lock(m_textLock);
  m_strWindowText = text;
}

QString CTextProgressCtrl::GetWindowText() const {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_strWindowText;
}

}  // namespace tarnel
