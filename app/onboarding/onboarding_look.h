#pragma once
// The walkthrough's and the permission list's look: the platform's green, orange and accent, the
// text styles (in points), the three button styles, and the small symbols the pages show, drawn
// as vector shapes (the desktop has no symbol font Kestro can rely on). Main thread.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace kestro::OnboardingLook {

QColor green();
QColor orange();
QColor accent();
// Text colours: the palette's text at 62% and 35%.
QColor secondary();
QColor tertiary();
// The secondary colour at `alpha` (card and chip fills).
QColor secondaryFill(double alpha);

// A font of `points` (pixels at 1:1), optionally bold/semibold/medium and rounded (the display's
// typeface stands in for a rounded design).
enum class Weight { regular, medium, semibold, bold };
QFont font(double points, Weight weight = Weight::regular);
// The text styles.
inline QFont body() { return font(13); }
inline QFont callout(Weight w = Weight::regular) { return font(12, w); }
inline QFont footnote() { return font(10); }
inline QFont caption(Weight w = Weight::regular) { return font(10, w); }
inline QFont title3(Weight w = Weight::regular) { return font(15, w); }

// A label with this text, font and colour; `wrap` lets it take as many lines as it needs.
QLabel* label(const QString& text, const QFont& font, const QColor& colour, bool centred, bool wrap,
              QWidget* parent = nullptr);

enum class ButtonStyle { prominent, bordered, borderless };
void styleButton(QPushButton& button, ButtonStyle style, bool large = false);

// A named symbol ("checkmark.circle.fill", "mic.fill", …) drawn in a square of `points`.
class SymbolView : public QWidget {
  Q_OBJECT
 public:
  SymbolView(QString name, double points, QColor colour, QWidget* parent = nullptr);
  const QString& name() const { return name_; }
  const QColor& colour() const { return colour_; }
  void setSymbol(QString name, QColor colour);
  QSize sizeHint() const override;

  // The symbols drawn; any other name draws a circle.
  static bool knows(const QString& name);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  double points_;
  QColor colour_;
};

// A symbol and a text in a row, in one colour (a "label" with a symbol).
QWidget* symbolLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& colour,
                     QWidget* parent = nullptr);

// A small spinning progress indicator; it turns only while it can be seen.
class Spinner : public QWidget {
  Q_OBJECT
 public:
  explicit Spinner(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {14, 14}; }
  bool isSpinning() const { return timer_ != 0; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void follow(bool seen);

  int angle_ = 0;
  int timer_ = 0;
};

}  // namespace kestro::OnboardingLook
