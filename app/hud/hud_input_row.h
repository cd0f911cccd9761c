#pragma once
// The typed-input row at the foot of the notch display's caption column: a one-line white text
// field with the placeholder "Type to Kestro…" and a small dismiss button in its corner, and a
// square send button beside it. The row keeps no state of its own: its draft and its focus flag
// are bindings into its host (in the display: the session's draft and typing mode), and it
// reports a send (the trimmed text) or a dismissal through callbacks.
//
// The focus flag and the field's real keyboard focus are kept equal both ways: the host's flag
// drives the field whenever the host syncs the row, and the field drives the flag when it gains
// the focus, loses it to another control, or gets Escape. `applyingFocus` keeps the focus
// changes the row makes itself from feeding back. Losing the focus because the whole panel stops
// being the active window, or because the row is hidden, does not end typing. Main thread only.

#include <QAbstractButton>
#include <QLineEdit>
#include <QRegion>
#include <QWidget>

#include <functional>

namespace kestro {

// A two-way binding into the host's state.
template <class T>
struct HUDBinding {
  std::function<T()> get;
  std::function<void(T)> set;
};


class HUDTextField : public QLineEdit {
  Q_OBJECT

 public:
  HUDTextField(HUDBinding<QString> text, HUDBinding<bool> isFocused, QString placeholder,
               std::function<void()> onSubmit, QWidget* parent = nullptr);

  // Applies the bound values: the text only when it differs (the caret and selection stay), then
  // the focus.
  void syncFromBindings();
  // Moves the keyboard focus to match `wanted`.
  void syncFocus(bool wanted);
  // The field is its window's focus widget.
  bool holdsFocus() const;
  bool applyingFocus() const { return applyingFocus_; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void applyWhiteStyle();

  HUDBinding<QString> text_;
  HUDBinding<bool> isFocused_;
  std::function<void()> onSubmit_;
  bool applyingFocus_ = false;
};

class HUDInputRow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 300;
  static constexpr int kSendSide = 33;
  static constexpr int kSpacing = 7;
  // Room around the row for the send button's glow.
  static constexpr int kGlowMargin = 6;

  HUDInputRow(HUDBinding<QString> draft, HUDBinding<bool> isInputFocused, std::function<void(QString)> onSend,
              std::function<void()> onDismiss, QWidget* parent = nullptr);

  // The host calls it whenever the bound draft or focus flag changed.
  void syncFromBindings();
  // The draft trimmed of white space and line breaks is not empty.
  bool canSend() const;
  // Sends the trimmed draft and empties it; a blank draft does nothing.
  void commit();

  HUDTextField* field() const { return field_; }
  QAbstractButton* sendButton() const { return send_; }
  QAbstractButton* dismissButton() const { return dismiss_; }
  bool fieldLooksFocused() const;
  // What the row paints, in its own coordinates: the field's box and the send button.
  QRegion drawnRegion() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class FieldBox;
  class SendButton;
  class DismissButton;

  HUDBinding<QString> draft_;
  HUDBinding<bool> focused_;
  std::function<void(QString)> onSend_;
  FieldBox* box_;
  HUDTextField* field_;
  QAbstractButton* send_;
  QAbstractButton* dismiss_;
};

}  // namespace kestro
