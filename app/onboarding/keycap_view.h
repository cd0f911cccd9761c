#pragma once
// The walkthrough's keycaps: KeycapView, one modifier key that breathes while the page waits for
// the user and stands still and green once the gesture was done; HoldKeycapView, the Alt key
// acting out push-to-talk once a second with its caption; and the row of step dots. A cap shows
// the key's name as a PC keyboard prints it ("Alt", "Ctrl"). The caps move only while they can be
// seen (AnimationVisibility), and a breath costs little: its frames are pictures made once (the
// name shaped and drawn once for each of a few steps of the breath) and a cap is repainted only
// when its breath has reached another step. Main thread.

#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;
class QVariantAnimation;

namespace kestro {

// The keys the walkthrough shows, by their names on a PC keyboard.
inline constexpr const char* kAltKey = "Alt";
inline constexpr const char* kCtrlKey = "Ctrl";

class KeycapView : public QWidget {
  Q_OBJECT
 public:
  // The steps of a breath drawn: the cap's edge moves by under a quarter of a pixel from one to
  // the next, and its border's opacity by under 5 %.
  static constexpr int kBreathSteps = 16;

  KeycapView(QString key, bool active, bool success, QWidget* parent = nullptr);
  // The key's name, as on the cap.
  const QString& key() const { return key_; }
  bool isActive() const { return active_; }
  bool isSuccess() const { return success_; }
  // Whether the cap breathes now: it is waiting for the user and can be seen.
  bool isBreathing() const;
  // The step of the breath shown (0 at rest, kBreathSteps - 1 at its top).
  int breathStep() const { return step_; }
  // How many times the cap has been painted.
  int paints() const { return paints_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The cap at one step of its breath, as a picture at the widget's size and pixel ratio.
  QPixmap frame(int step) const;

  QString key_;
  bool active_;
  bool success_;
  int step_ = 0;
  int paints_ = 0;
  QVariantAnimation* animation_ = nullptr;
};

class HoldKeycapView : public QWidget {
  Q_OBJECT
 public:
  explicit HoldKeycapView(QWidget* parent = nullptr);
  int phase() const { return phase_; }
  // "walkie-talkie style", "press and hold Alt…", "keep holding it and talk", "let go — Kestro replies".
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
