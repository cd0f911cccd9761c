#pragma once
// The walkthrough's keycaps: KeycapView, one modifier key that breathes while the page waits for
// the user and stands still and green once the gesture was done; HoldKeycapView, the Alt key
// acting out push-to-talk once a second with its caption; and the row of step dots. A cap shows
// the key's symbol with its name on this desktop ("Alt", "Ctrl") written under it. The caps move
// only while they can be seen (AnimationVisibility). Main thread.

#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace kestro {

// The caps' symbols: the only place the walkthrough shows a key by its symbol, because the cap
// names the key under it.
inline constexpr const char* kAltKeycap = "\u2325";
inline constexpr const char* kCtrlKeycap = "\u2303";

// The key's name on a Linux keyboard, for a cap showing one of the symbols above; empty for any
// other.
QString keyNameUnder(const QString& symbol);

class KeycapView : public QWidget {
  Q_OBJECT
 public:
  KeycapView(QString symbol, bool active, bool success, QWidget* parent = nullptr);
  const QString& symbol() const { return symbol_; }
  bool isActive() const { return active_; }
  bool isSuccess() const { return success_; }
  // Whether the cap breathes now: it is waiting for the user and can be seen.
  bool isBreathing() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  bool active_;
  bool success_;
  // 0 at rest, 1 at the top of a breath.
  double pulse_ = 0;
  QVariantAnimation* animation_ = nullptr;
};

class HoldKeycapView : public QWidget {
  Q_OBJECT
 public:
  explicit HoldKeycapView(QWidget* parent = nullptr);
  int phase() const { return phase_; }
  // "walkie-talkie style", "press Alt…", "holding — talk now", "released — Kestro replies".
  static QString phaseLabel(int phase);
  QSize sizeHint() const override;
  bool isActing() const { return timer_ != 0; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // Starts over each time it comes into sight; still while nobody can see it.
  void follow(bool seen);

  int phase_ = 0;
  int timer_ = 0;
};

// One dot per walkthrough step, the current one in the accent colour.
class StepDots : public QWidget {
  Q_OBJECT
 public:
  StepDots(int count, QWidget* parent = nullptr);
  void setCurrent(int index);
  int current() const { return current_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int count_;
  int current_ = 0;
};

}  // namespace kestro
