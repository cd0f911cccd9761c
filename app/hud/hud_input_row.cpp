/*
 * Runs the row where the user types to the app: a text field in a rounded box, a small dismiss
 * button and a send button. The draft and the wish for focus live outside, behind the two
 * bindings; typing and focus changes are written to them, and syncFromBindings() brings their
 * values back into the widgets. Return and the send button both end in commit(), which hands over
 * the trimmed draft and then clears it. A flag marks focus changes made by the code itself, so
 * that they are not reported as the user's.
 */
#include "app/hud/hud_input_row.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include "app/hud/dovori_chrome.h"
#include "app/hud/hud_controls.h"
#include "app/hud/hud_font.h"
#include "app/hud/ink_region.h"
#include "app/hud/keyable_panel.h"
#include "core/text/text.h"

namespace kestro {
namespace {

QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); }
QColor black(double alpha) { return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha)); }

// Used by both canSend() and commit(), so the send button is enabled for just those drafts that
// commit() would send.
QString trimmedDraft(const QString& draft) {
  return QString::fromStdString(text::trimmed(draft.toStdString()));
}

}  // namespace

// ---- HUDTextField

HUDTextField::HUDTextField(HUDBinding<QString> text, HUDBinding<bool> isFocused, QString placeholder,
                           std::function<void()> onSubmit, QWidget* parent)
    : QLineEdit(parent), text_(std::move(text)), isFocused_(std::move(isFocused)), onSubmit_(std::move(onSubmit)) {
  setFrame(false);
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  setFont(hudFont(12.5, QFont::Normal));
  setPlaceholderText(placeholder);
  setAccessibleName(placeholder);
  applyWhiteStyle();
  // textEdited fires for the user's edits but not for setText(), so syncFromBindings() does not
  // echo the draft back into its own binding.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
    applyWhiteStyle();
    if (text_.set) text_.set(t);
  });
  connect(this, &QLineEdit::returnPressed, this, [this] {
    if (onSubmit_) onSubmit_();
  });
}

void HUDTextField::applyWhiteStyle() {
  QPalette p = palette();
  p.setColor(QPalette::Text, Qt::white);
  p.setColor(QPalette::PlaceholderText, white(0.55));
  // A transparent base lets the fill painted by FieldBox show through.
  p.setColor(QPalette::Base, Qt::transparent);
  p.setColor(QPalette::Highlight, white(0.3));
  p.setColor(QPalette::HighlightedText, Qt::white);
  setPalette(p);
}

// Asks which widget the window remembers as focused, which stays true while the window is
// inactive; hasFocus() would turn false then.
bool HUDTextField::holdsFocus() const { return window() && window()->focusWidget() == this; }

void HUDTextField::syncFromBindings() {
  applyWhiteStyle();
  QString bound = text_.get ? text_.get() : QString();
  // setText() moves the cursor to the end and clears the undo history, so it must not run when the
  // text is already the same.
  if (bound != text()) setText(bound);
  // A missing getter counts as focus not wanted.
  syncFocus(isFocused_.get && isFocused_.get());
}

// Brings the real focus in line with the binding and acts only when the two differ. setFocus() and
// clearFocus() call the focus handlers before they return; applyingFocus_ stops those from
// starting another change.
void HUDTextField::syncFocus(bool wanted) {
  if (applyingFocus_) return;
  const bool focused = holdsFocus();
  if (wanted && !focused) {
    applyingFocus_ = true;
    if (QWidget* w = window()) {
      if (auto* panel = qobject_cast<KeyablePanel*>(w)) {
        // The window asks for the keyboard before the field takes the focus in it.
        panel->makeKey();
      } else if (w->isVisible()) {
        w->activateWindow();
      }
      setFocus(Qt::OtherFocusReason);
    }
    applyWhiteStyle();
    applyingFocus_ = false;
  } else if (!wanted && focused) {
    applyingFocus_ = true;
    clearFocus();
    // The keyboard goes back to the window the user worked in.
    if (auto* panel = qobject_cast<KeyablePanel*>(window())) panel->releaseKey();
    applyingFocus_ = false;
  } else if (wanted) {
    applyWhiteStyle();
  }
}

void HUDTextField::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  applyWhiteStyle();
  // Reports a focus the user gave, such as by a click. When syncFocus() set it, the binding is
  // already true and nothing is written.
  if (isFocused_.get && !isFocused_.get() && isFocused_.set) isFocused_.set(true);
}

void HUDTextField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // The panel stopped being the active window: the field keeps its place as the panel's focus
  // and typing goes on when the user comes back.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
  // The row being taken off screen (a confirmation needs the column) is not the user leaving it:
  // typing goes on when it comes back.
  if (!isVisible()) return;
  // The change comes from syncFocus() or from Escape, so the binding has already been dealt with.
  if (applyingFocus_) return;
  if (isFocused_.get && isFocused_.get() && isFocused_.set) isFocused_.set(false);
}

void HUDTextField::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Written before the focus is cleared, so that whoever owns the binding learns that typing has
    // ended.
    if (isFocused_.set) isFocused_.set(false);
    applyingFocus_ = true;
    clearFocus();
    applyingFocus_ = false;
    // An accepted key does not travel on to the parent widgets.
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

// ---- The row's parts

class HUDInputRow::FieldBox : public QWidget {
 public:
  static constexpr double kCornerRadius = 11;

  FieldBox(const HUDInputRow* row, QWidget* parent) : QWidget(parent), row_(row) {
    setAttribute(Qt::WA_TranslucentBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = row_->fieldLooksFocused();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    p.fillPath(shape, QColor::fromRgbF(0.043f, 0.043f, 0.051f, focused ? 0.88f : 0.72f));
    QPainterPath border;
    border.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10.75, 10.75);
    p.strokePath(border, QPen(white(focused ? 0.32 : 0.14), 0.5));
  }

 private:
  // Not owned; asked at each paint whether the field holds the focus, which picks the stronger
  // fill and border.
  const HUDInputRow* row_;
};

class HUDInputRow::DismissButton : public QAbstractButton {
 public:
  explicit DismissButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(14, 14);
    setAccessibleName(QStringLiteral("Dismiss typing"));
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect());
    p.setBrush(black(0.3));
    p.setPen(QPen(white(0.14), 0.5));
    p.drawEllipse(r.adjusted(0.25, 0.25, -0.25, -0.25));
    // Insets of 4.5 on the 14-point button leave a 5 by 5 square for the cross.
    paintHUDSymbol(p, QStringLiteral("xmark"), r.adjusted(4.5, 4.5, -4.5, -4.5), white(0.72), 1.3);
  }
};

class HUDInputRow::SendButton : public QAbstractButton {
 public:
  static constexpr double kCornerRadius = 10;

  explicit SendButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kSendSide, kSendSide);
    setAccessibleName(QStringLiteral("Send"));
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, kCornerRadius, kCornerRadius);
    if (isEnabled()) {
      p.fillPath(shape, DovoriChrome::primaryFill());
      // paintHUDSymbol() uses the shorter side, here the width, so the arrow's square is kSendSide
      // less 22.
      paintHUDSymbol(p, QStringLiteral("arrow.up"), r.adjusted(11, 10.5, -11, -10.5), black(0.88), 2.0);
    } else {
      p.fillPath(shape, white(0.08));
      QPainterPath inner;
      inner.addRoundedRect(r.adjusted(0.25, 0.25, -0.25, -0.25), 9.75, 9.75);
      p.strokePath(inner, QPen(white(0.11), 0.5));
      paintHUDSymbol(p, QStringLiteral("arrow.up"), r.adjusted(11, 10.5, -11, -10.5), white(0.45), 2.0);
    }
  }
};

// ---- HUDInputRow

HUDInputRow::HUDInputRow(HUDBinding<QString> draft, HUDBinding<bool> isInputFocused,
                         std::function<void(QString)> onSend, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), draft_(std::move(draft)), focused_(std::move(isInputFocused)), onSend_(std::move(onSend)) {
  setAttribute(Qt::WA_TranslucentBackground);
  const int m = kGlowMargin;
  // The box gets what the send button and the spacing leave of the maximum width; the glow margin
  // is added outside on all four sides.
  const int boxWidth = kMaxWidth - kSpacing - kSendSide;
  setFixedSize(kMaxWidth + 2 * m, kSendSide + 2 * m);

  box_ = new FieldBox(this, this);
  box_->setGeometry(m, m, boxWidth, kSendSide);
  field_ = new HUDTextField(draft_, focused_, QStringLiteral("Type to Kestro\u2026"), [this] { commit(); }, box_);
  // Text starts 11 in from the left. The 26 on the right is the dismiss button's 14, its distance
  // of 6 from the edge and a gap of 6 before it.
  field_->setGeometry(11, 0, boxWidth - 11 - 26, kSendSide);
  dismiss_ = new DismissButton(box_);
  dismiss_->move(boxWidth - 6 - 14, 6);
  connect(dismiss_, &QAbstractButton::clicked, this, [onDismiss = std::move(onDismiss)] {
    if (onDismiss) onDismiss();
  });
  send_ = new SendButton(this);
  send_->move(m + boxWidth + kSpacing, m);
  connect(send_, &QAbstractButton::clicked, this, [this] { commit(); });
  // Qt calls slots in the order they were connected. The field connected its own in its
  // constructor, so the draft is already updated when canSend() reads it.
  connect(field_, &QLineEdit::textEdited, this, [this] { send_->setEnabled(canSend()); });
  // Repaint the box's focused look when the keyboard focus moves.
  connect(qApp, &QApplication::focusChanged, this, [this] { box_->update(); });
  // Comes last because it uses the field, the send button and the box.
  syncFromBindings();
}

// Reads the binding rather than the field, so a draft of spaces, or a missing getter, leaves the
// button disabled.
bool HUDInputRow::canSend() const {
  return !trimmedDraft(draft_.get ? draft_.get() : QString()).isEmpty();
}

bool HUDInputRow::fieldLooksFocused() const { return field_->holdsFocus(); }

// Covers the box and the send button but not the glow margin or the gap between them.
QRegion HUDInputRow::drawnRegion() const {
  return roundedRectRegion(QRectF(box_->geometry()), FieldBox::kCornerRadius) |
         roundedRectRegion(QRectF(send_->geometry()), SendButton::kCornerRadius);
}

void HUDInputRow::syncFromBindings() {
  field_->syncFromBindings();
  send_->setEnabled(canSend());
  box_->update();
}

void HUDInputRow::commit() {
  QString text = trimmedDraft(draft_.get ? draft_.get() : QString());
  // A blank draft is neither sent nor cleared.
  if (text.isEmpty()) return;
  if (onSend_) onSend_(text);
  // Cleared after sending; `text` is a separate copy, so the order does not affect what was sent.
  // A draft of "  hi " sends "hi" and leaves the field empty.
  if (draft_.set) draft_.set(QString());
  // The setter changes only what lies behind the binding, so this empties the field and disables
  // the send button.
  syncFromBindings();
}

void HUDInputRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A row shown without the wish for focus leaves the keyboard where it is.
  if (!(focused_.get && focused_.get())) return;
  // Once the row is in its window, say again that it wants the focus, so the field takes it.
  QTimer::singleShot(0, this, [this] {
    if (focused_.set) focused_.set(true);
    syncFromBindings();
  });
}

}  // namespace kestro
