/*
 * Paints the controls of the sign-in pages by hand, mostly in translucent white so that the
 * backdrop shows through. Colours and symbols come from SignInStyle, and messages and fields pass
 * them on through palettes. Fields and buttons hold only state for their look: the page tells a
 * field when to look focused and a primary button when it is busy, and a field hands Return back
 * through its submit callback. Each button works out its size from the same font and margins that
 * its painting uses, so the two must change together.
 */
#include "app/account_ui/sign_in_visual_kit.h"

#include "app/hud/animation_visibility.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "app/hud/hud_font.h"
#include "app/hud/kestro_palette.h"

namespace kestro {

namespace SignInStyle {

const QColor& focus() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const QColor colour = [] {
    QColor c = KestroPalette::brass();
    c.setAlphaF(0.62f);
    return c;
  }();
  return colour;
}

const QColor& danger() { return KestroPalette::fault(); }

QColor white(double opacity) {
  QColor c(Qt::white);
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

QFont font(double points, QFont::Weight weight) { return hudFont(points, weight); }

void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(box.width(), box.height());
  // The largest centred square in the box, so a box that is not square moves the symbol but
  // doesn't distort it.
  const QRectF square(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
  const QPointF c = square.center();
  switch (symbol) {
    case Symbol::errorCircle:
    case Symbol::infoCircle: {
      QPainterPath disc;
      disc.addEllipse(square);
      QPainterPath mark;
      // Sizes are fractions of the side. For a side of 11 the stroke is 1.54 wide, and the error
      // mark's bar runs from 2.2 to 6.38 with its dot centred at 8.14.
      const double w = side * 0.14;
      if (symbol == Symbol::errorCircle) {
        mark.addRoundedRect(QRectF(c.x() - w / 2, square.top() + side * 0.2, w, side * 0.38), w / 2, w / 2);
        mark.addEllipse(QPointF(c.x(), square.top() + side * 0.74), w * 0.62, w * 0.62);
      } else {
        mark.addEllipse(QPointF(c.x(), square.top() + side * 0.27), w * 0.62, w * 0.62);
        mark.addRoundedRect(QRectF(c.x() - w / 2, square.top() + side * 0.42, w, side * 0.38), w / 2, w / 2);
      }
      // The mark is cut out of the disc rather than painted over it, so whatever lies behind shows
      // through and one colour is enough.
      painter.fillPath(disc.subtracted(mark), colour);
      break;
    }
    case Symbol::cross: {
      // The minimum keeps small crosses visible: below a side of 6.25 the factor alone would give
      // a pen thinner than 1.
      QPen pen(colour, std::max(1.0, side * 0.16), Qt::SolidLine, Qt::RoundCap);
      painter.setPen(pen);
      const double r = side * 0.36;
      painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
      painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
      break;
    }
    case Symbol::check: {
      QPen pen(colour, std::max(1.5, side * 0.13), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      painter.setPen(pen);
      QPainterPath tick;
      tick.moveTo(square.left() + side * 0.12, square.top() + side * 0.54);
      tick.lineTo(square.left() + side * 0.40, square.top() + side * 0.80);
      tick.lineTo(square.left() + side * 0.88, square.top() + side * 0.22);
      painter.drawPath(tick);
      break;
    }
  }
  painter.restore();
}

}  // namespace SignInStyle

namespace {

// Sets three roles because widgets differ in the one they use: labels read WindowText, line edits
// Text and buttons ButtonText.
void setTextColour(QWidget* widget, const QColor& colour) {
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, colour);
  p.setColor(QPalette::Text, colour);
  p.setColor(QPalette::ButtonText, colour);
  widget->setPalette(p);
}

// The message's symbol, drawn in the message's colour.
class MessageSymbol final : public QWidget {
 public:
  MessageSymbol(SignInStyle::Symbol symbol, QWidget* parent) : QWidget(parent), symbol_(symbol) {
    // An 11-point symbol sits in the first line of the 12-point text.
    setFixedSize(12, 15);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    SignInStyle::paintSymbol(painter, symbol_, QRectF(0.5, 2, 11, 11), palette().color(QPalette::WindowText));
  }

 private:
  SignInStyle::Symbol symbol_;
};

}  // namespace

// ---- Caption and message ---------------------------------------------------------------------

SignInFieldLabel::SignInFieldLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setFont(SignInStyle::font(11, QFont::Medium));
  setTextColour(this, SignInStyle::white(0.55));
}

SignInMessage::SignInMessage(Tone tone, QWidget* parent) : QWidget(parent), tone_(tone) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(
      new MessageSymbol(tone == Tone::error ? SignInStyle::Symbol::errorCircle : SignInStyle::Symbol::infoCircle, this),
      0, Qt::AlignTop);
  text_ = new QLabel(this);
  text_->setWordWrap(true);
  // An address or message containing "<" or "&" is shown as written and not read as markup.
  text_->setTextFormat(Qt::PlainText);
  text_->setFont(SignInStyle::font(12));
  text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addWidget(text_, 1, Qt::AlignTop);
  // The symbol sets no colour itself: it inherits this palette from the message and reads
  // WindowText when it paints.
  setTextColour(this, colour());
  setTextColour(text_, colour());
}

void SignInMessage::setText(const QString& text) {
  text_->setText(text);
  // The text sits in an inner label, so it is repeated as the accessible name of the message as a
  // whole.
  setAccessibleName(text);
}

QString SignInMessage::text() const { return text_->text(); }

QColor SignInMessage::colour() const { return tone_ == Tone::error ? SignInStyle::danger() : SignInStyle::white(0.55); }

// ---- Fields ------------------------------------------------------------------------------------

SignInTextField::SignInTextField(QWidget* parent) : QLineEdit(parent) {
  // The frame and, below, the base colour are switched off because QLineEdit paints after the
  // rounded shape and would cover it.
  setFrame(false);
  setFont(SignInStyle::font(15));
  // Keeps the text clear of the rounded border; the margins also count in the field's natural
  // height.
  setTextMargins(13, 11, 13, 11);
  // The system's focus ring on macOS would be drawn in addition to the coloured border.
  setAttribute(Qt::WA_MacShowFocusRect, false);
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::transparent);
  p.setColor(QPalette::Text, Qt::white);
  p.setColor(QPalette::PlaceholderText, SignInStyle::white(0.32));
  setPalette(p);
}

// The border follows this flag and not Qt's own focus, so whoever moves the focus has to call this
// too.
void SignInTextField::setFocusedLook(bool focused) {
  if (focusedLook_ == focused) return;
  focusedLook_ = focused;
  update();
}

QColor SignInTextField::borderColour() const { return focusedLook_ ? SignInStyle::focus() : SignInStyle::white(0.13); }

void SignInTextField::paintEvent(QPaintEvent* event) {
  {
    // The block ends this painter before QLineEdit opens its own: a widget can have only one
    // active painter at a time.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-point pen is centred on its path, so the inset of half a point keeps the whole outline
    // inside the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, 11, 11);
    painter.fillPath(path, SignInStyle::white(0.06));
    painter.setPen(QPen(borderColour(), 1));
    painter.drawPath(path);
  }
  QLineEdit::paintEvent(event);
}

void SignInTextField::keyPressEvent(QKeyEvent* event) {
  // Key_Enter is the one on the numeric keypad. QLineEdit doesn't see either key, so
  // returnPressed() is not emitted; without a callback the key is simply used up.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // The field's own action only: the page's default button never sees this Return.
    event->accept();
    if (onSubmit_) onSubmit_();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

SignInEmailField::SignInEmailField(QWidget* parent) : SignInTextField(parent) {
  setPlaceholderText(QStringLiteral("you@example.com"));
  setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
}

SignInSecureField::SignInSecureField(const QString& label, const QString& placeholder, bool isNewPassword,
                                     QWidget* parent)
    : QWidget(parent), newPassword_(isNewPassword) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(5);
  column->addWidget(new SignInFieldLabel(label, this), 0, Qt::AlignLeft);
  field_ = new SignInTextField(this);
  field_->setEchoMode(QLineEdit::Password);
  field_->setPlaceholderText(placeholder);
  field_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                              Qt::ImhNoAutoUppercase);
  // The caption is a separate label, so the field needs its text as a name for screen readers.
  field_->setAccessibleName(label);
  column->addWidget(field_);
}

// ---- Buttons -------------------------------------------------------------------------------------

SignInPrimaryButton::SignInPrimaryButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
  setFont(SignInStyle::font(14, QFont::DemiBold));
  setCursor(Qt::PointingHandCursor);
  // A click leaves the keyboard focus in the field where the user was typing.
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  pressAnimation_.setDuration(120);
  pressAnimation_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&pressAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    press_ = v.toDouble();
    update();
  });
  connect(this, &QPushButton::pressed, this, [this] { animatePress(true); });
  connect(this, &QPushButton::released, this, [this] { animatePress(false); });
  spinner_.setInterval(50);
  connect(&spinner_, &QTimer::timeout, this, [this] {
    // 30 degrees every 50 milliseconds is a full turn in 12 steps, or 0.6 seconds. The remainder
    // keeps the angle below 360.
    spin_ = std::fmod(spin_ + 30.0, 360.0);
    update();
  });
  visibility_ = new AnimationVisibility(*this);
  connect(visibility_, &AnimationVisibility::changed, this, &SignInPrimaryButton::updateSpinner);
}

// Runs after a change of either condition, busy or visible, so the timer never wakes the program
// for a spinner that nobody can see.
void SignInPrimaryButton::updateSpinner() {
  if (busy_ && visibility_->canBeSeen()) spinner_.start();
  else spinner_.stop();
}

void SignInPrimaryButton::animatePress(bool down) {
  pressAnimation_.stop();
  // Starts from the value reached so far: a release at 0.4 goes from 0.4 back to 0 without jumping
  // to the fully pressed look first.
  pressAnimation_.setStartValue(press_);
  pressAnimation_.setEndValue(down ? 1.0 : 0.0);
  pressAnimation_.start();
}

// Changes the look only. Keeping a busy button from being pressed is up to the caller, through
// setEnabled().
void SignInPrimaryButton::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  updateSpinner();
  update();
}

QSize SignInPrimaryButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // 20 points on each side, 11 above and below, and 4 for the shadow. The spinner with its gap
  // takes 19 points, which fit into the 40 at the sides, so going busy doesn't change the width.
  return QSize(metrics.horizontalAdvance(text()) + 40, metrics.height() + 22 + 4);
}

void SignInPrimaryButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool enabled = isEnabled();
  painter.setOpacity(1.0 - 0.1 * press_);
  const QPointF centre = QRectF(rect()).center();
  const double scale = 1.0 - 0.015 * press_;
  // Moving the centre to the origin and back makes the button shrink around its middle, to 98.5 %
  // when fully pressed, instead of towards the top-left corner.
  painter.translate(centre);
  painter.scale(scale, scale);
  painter.translate(-centre);
  const QRectF shape = QRectF(rect()).adjusted(0, 0, 0, -4);  // room for the shadow below
  QPainterPath path;
  path.addRoundedRect(shape, 11, 11);
  if (enabled) {
    // The shadow: the shape 4 points down, in brass (22 % at rest, 8 % pressed), fading out
    // below the button.
    QColor shadow = KestroPalette::brass();
    shadow.setAlphaF(static_cast<float>(0.22 - 0.14 * press_));
    QColor clear = shadow;
    clear.setAlphaF(0);
    const QRectF below = shape.translated(0, 4);
    // Only the last 8 points fade. The upper part of the shadow is covered by the button, which is
    // painted after it.
    QLinearGradient fade(QPointF(0, below.bottom() - 8), QPointF(0, below.bottom()));
    fade.setColorAt(0, shadow);
    fade.setColorAt(1, clear);
    QPainterPath ledge;
    ledge.addRoundedRect(below, 11, 11);
    painter.fillPath(ledge, fade);
    QLinearGradient fill = KestroPalette::brassFill();
    fill.setStart(shape.topLeft());
    fill.setFinalStop(shape.bottomLeft());
    painter.fillPath(path, fill);
  } else {
    QLinearGradient grey(shape.topLeft(), shape.bottomLeft());
    grey.setColorAt(0, SignInStyle::white(0.16));
    grey.setColorAt(1, SignInStyle::white(0.11));
    painter.fillPath(path, grey);
  }
  const QColor ink = enabled ? KestroPalette::onBrass() : SignInStyle::white(0.38);
  painter.setFont(font());
  const QFontMetrics metrics(font());
  const double titleWidth = metrics.horizontalAdvance(text());
  const double spinnerSide = 12;
  const double total = titleWidth + (busy_ ? spinnerSide + 7 : 0);
  // Spinner and title are centred as one group: a busy title 80 wide makes 99 in all, starting
  // 49.5 left of the centre.
  double x = shape.center().x() - total / 2;
  if (busy_) {
    QPen pen(ink, 1.6, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const QRectF arc(x, shape.center().y() - spinnerSide / 2, spinnerSide, spinnerSide);
    // Qt counts arcs in sixteenths of a degree, anticlockwise, so the minus sign turns the spinner
    // clockwise. The arc covers 270 degrees and leaves a quarter open.
    painter.drawArc(arc, static_cast<int>(-spin_ * 16), 270 * 16);
    x += spinnerSide + 7;
  }
  painter.setPen(ink);
  painter.drawText(QRectF(x, shape.top(), titleWidth + 2, shape.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

SignInQuietButton::SignInQuietButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
  setFont(SignInStyle::font(12, QFont::Medium));
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

QColor SignInQuietButton::textColour() const {
  // Checked first, so a disabled button keeps the faint colour even if it counts as pressed.
  if (!isEnabled()) return SignInStyle::white(0.30);
  return SignInStyle::white(isDown() ? 0.90 : 0.60);
}

QSize SignInQuietButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // At least 18 points high, so the area to click doesn't shrink with a small font.
  return QSize(metrics.horizontalAdvance(text()) + 2, std::max(metrics.height(), 18));
}

// The base class is not called, so the title is all there is: no background and no frame in any
// state.
void SignInQuietButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(textColour());
  painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace kestro
