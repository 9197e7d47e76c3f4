// A progress bar that paints itself: the filled part in a solid dark green, the rest in the
// button-face colour, a text over both, light over the filled part and in the normal text
// colour over the rest, and a thin frame that shows the bar also when it is empty.
//
// The worker thread sets the range, the position and the text; the owner's timer repaints
// through Draw() on the GUI thread. Those values are therefore atomics (the text is held
// under a small lock), and nothing the worker calls touches the widget itself.
#pragma once

#include <QBasicTimer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "ui/progress_text.h"

class QPainter;

namespace tarnel {

inline constexpr int TPC_TIMER_ID = 101;

class CTextProgressCtrl : public QWidget {
  Q_OBJECT

 public:
  explicit CTextProgressCtrl(QWidget* parent = nullptr);
  ~CTextProgressCtrl() override;

  // Places the control in parent at rect with the given text; starts the own refresh timer
  // when a period is set.
  virtual bool Create(const QString& text, const QRect& rect, QWidget* parent, int id);
  // Paints at once: with a painter into it, without one by repainting the widget.
  virtual void Draw(QPainter* painter);
  virtual bool IsTimerActive() const;
  virtual QString GetDisplayText() const;
  virtual QString GetPercentText() const;
  virtual QString GetRemainingTimeText() const;
  virtual void SetTextStyle(std::uint32_t style);
  virtual QString GetTotalText() const;
  virtual QString GetPositionText() const;
  virtual QString GetElapsedTimeText() const;
  virtual void ResetStartTime();
  virtual void SetStep(int step);
  virtual void StartTimer(int periodMs);
  virtual void StepIt();
  virtual void SetRange(std::uint32_t lower, std::uint32_t upper);
  virtual void SetRange32(std::uint32_t lower, std::uint32_t upper);
  virtual void Refresh();
  virtual std::uint32_t SetPos(std::uint32_t pos);
  virtual std::uint32_t GetRange(std::uint32_t* lower) const;
  virtual std::uint32_t GetRange32(std::uint32_t* lower) const;
  virtual std::uint32_t GetPos() const;

  // The control's window text (what TPS_WINDOWTEXT shows). Safe from any thread.
  void SetWindowText(const QString& text);
  QString GetWindowText() const;

  // The display text as drawn: a text wider than the bar keeps its end (the file name)
  // and loses characters from the middle of its folder part.
  QString ShownText() const;

  ProgressState State() const;
  int Id() const { return m_nId; }
  void SetId(int id) { m_nId = id; }

  std::atomic<std::uint32_t> m_nLower{0};
  std::atomic<std::uint32_t> m_nUpper{100};
  std::atomic<std::uint32_t> m_nPos{0};
  std::atomic<int> m_nStep{1};
  int m_nTimerInterval = 0;
  std::atomic<std::uint32_t> m_dwTextStyle{0};
  std::time_t m_tStart = 0;
  bool m_bTimerActive = false;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // After a change of range or position: repaint now, or leave it to the own timer.
  void AfterChange();
  bool OnGuiThread() const;

  mutable std::mutex m_textLock;
  QString m_strWindowText;
  QBasicTimer m_ownTimer;
  int m_nId = 0;
};

}  // namespace tarnel
