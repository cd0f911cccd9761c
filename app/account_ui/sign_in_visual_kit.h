#pragma once
// The pieces the sign-in pages are built from, drawn for the window's dark surface: the field
// caption, the e-mail and password fields, the message line in its two tones, the filled brass
// primary button and the quiet text button. They own no state beyond their look; a field only
// calls the action it was handed when Return is pressed in it. The password field always hides
// what is typed: there is no way to reveal it.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

namespace kestro {

class AnimationVisibility;

namespace SignInStyle {
const QColor& focus();   // the brand brass at 62 %
const QColor& danger();  // the brand's error colour
// White at `opacity`.
QColor white(double opacity);
// The system font at `points` (one point is one logical pixel).
QFont font(double points, QFont::Weight weight = QFont::Normal);
// The symbols the pages use, drawn in `colour` inside `box`.
enum class Symbol { errorCircle, infoCircle, cross, check };
void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour);
}  // namespace SignInStyle

// The small caption above a field: 11 points, medium, white at 55 %.
class SignInFieldLabel final : public QLabel {
  Q_OBJECT
 public:
  explicit SignInFieldLabel(const QString& text, QWidget* parent = nullptr);
};

// One line of feedback under a form: a symbol at the top of the first line and the text wrapped
// below it, all in the danger colour (error) or white at 55 % (info).
class SignInMessage final : public QWidget {
  Q_OBJECT
 public:
  enum class Tone { error, info };
  SignInMessage(Tone tone, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const;
  Tone tone() const { return tone_; }
  QColor colour() const;

 private:
  Tone tone_;
  QLabel* text_;
};

// A plain single-line field on a rounded 6 % white fill, stroked brass while the page says it has
// the focus (white at 13 % otherwise). Return calls onSubmit and goes no further.
class SignInTextField : public QLineEdit {
  Q_OBJECT
 public:
  explicit SignInTextField(QWidget* parent = nullptr);
  void setFocusedLook(bool focused);
  bool hasFocusedLook() const { return focusedLook_; }
  QColor borderColour() const;
  void setOnSubmit(std::function<void()> onSubmit) { onSubmit_ = std::move(onSubmit); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool focusedLook_ = false;
  std::function<void()> onSubmit_;
};

// The e-mail entry: e-mail characters, a sample address as its placeholder.
class SignInEmailField final : public SignInTextField {
  Q_OBJECT
 public:
  explicit SignInEmailField(QWidget* parent = nullptr);
};

// A password entry with its caption above it: always masked, kept out of prediction and input
// history; the caption is also its accessible name. A new password asks the input method not to
// offer a stored one.
class SignInSecureField final : public QWidget {
  Q_OBJECT
 public:
  SignInSecureField(const QString& label, const QString& placeholder, bool isNewPassword, QWidget* parent = nullptr);
  SignInTextField* field() const { return field_; }
  bool isNewPassword() const { return newPassword_; }

 private:
  SignInTextField* field_;
  bool newPassword_;
};

// The filled brass button of each page: the label (a spinner while busy, then the title) across
// the whole width with 11 points above and below. Disabled: a grey gradient, white text at 38 %
// and no shadow. Pressed: 98.5 % of its size and 90 % opacity with a fainter shadow, easing out
// over 0.12 seconds.
class SignInPrimaryButton final : public QPushButton {
  Q_OBJECT
 public:
  explicit SignInPrimaryButton(const QString& title, QWidget* parent = nullptr);
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }
  // 0 at rest, 1 fully pressed.
  double pressAmount() const { return press_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

  // The spinner turns while busy and in sight.
  bool isSpinning() const { return spinner_.isActive(); }

 private:
  void animatePress(bool down);
  void updateSpinner();

  bool busy_ = false;
  double press_ = 0;
  double spin_ = 0;
  QVariantAnimation pressAnimation_;
  QTimer spinner_;
  AnimationVisibility* visibility_;
};

// A small text-only button: 12 points, medium; white at 60 %, 90 % while pressed, 30 % disabled.
class SignInQuietButton final : public QPushButton {
  Q_OBJECT
 public:
  explicit SignInQuietButton(const QString& title, QWidget* parent = nullptr);
  QColor textColour() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestro
