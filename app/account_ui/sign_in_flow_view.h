#pragma once
// The content of the sign-in window: the dust backdrop, one page at a time (choose mode, sign in,
// create account, wait for the e-mailed link, success) and, when the window gives a close action,
// the round close button in the top-right corner. It is a view over SignInFlowModel: the page is
// the model's step, every field is bound to the model, every button calls one model operation
// and every message comes from the model. Its own state is which field has the keyboard focus,
// which it moves after some buttons and on the Return key.
//
// The view is exactly 380 points wide; its height is the page's natural height, so it grows when
// a message comes up. A page change slides the new page in from the trailing edge while it fades
// in (the old one leaves towards the leading edge, fading out) over 0.26 seconds; the success
// page instead fades in growing from 98 %.

#include <QAbstractButton>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/account_ui/sign_in_flow_model.h"

namespace kestro {

class Clock;
class SignInDustBackground;
class SignInTextField;

// How a page looks while it enters or leaves.
namespace SignInPageTransition {
inline constexpr double kSeconds = 0.26;
enum class Kind { slide, grow };  // the form pages slide; the success page grows
struct Look {
  double dx = 0;  // points; positive towards the trailing edge
  double opacity = 1;
  double scale = 1;  // about the page's centre
  friend bool operator==(const Look&, const Look&) = default;
};
// `progress` is the eased fraction of the transition, 0 to 1.
Look entering(Kind kind, double progress, double width);
Look leaving(Kind kind, double progress, double width);
// Ease in and out, as the pages' animation curve (a cubic Bézier through (0.42, 0), (0.58, 1)).
double eased(double t);
}  // namespace SignInPageTransition

class SignInFlowView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 380;
  enum class Field { email, password, passwordConfirmation };

  // `onClose` empty: no close button. `openURL` opens the legal notice's links.
  SignInFlowView(SignInFlowModel& model, std::function<void()> onClose, std::function<void(const std::string&)> openURL,
                 QWidget* parent = nullptr, const Clock* clock = nullptr);
  ~SignInFlowView() override;

  // Whether the window is the active one: only the backdrop uses it.
  void setWindowActive(bool active);

  std::optional<Field> focus() const { return focus_; }
  QWidget* currentPage() const;
  SignInDustBackground* background() const { return background_; }
  QAbstractButton* closeButton() const { return closeButton_; }
  bool isTransitioning() const { return transition_.state() == QAbstractAnimation::Running; }
  // Ends a running page transition at once.
  void finishTransition();

  QSize sizeHint() const override;

 signals:
  // The natural size may have changed (a page or a message came or went).
  void naturalSizeChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  class Page;

 private:
  class TransitionLayer;

  Page* pageFor(SignInFlowModel::Step step) const;
  void refresh();
  void applyFocus();
  void setFocusField(std::optional<Field> field);
  void beginTransition(Page* from, QPixmap leaving, Page* to);
  void layoutChildren();

  SignInFlowModel& model_;
  std::function<void()> onClose_;
  SignInDustBackground* background_ = nullptr;
  QAbstractButton* closeButton_ = nullptr;
  TransitionLayer* transitionLayer_ = nullptr;
  Page* pages_[5] = {};
  SignInFlowModel::Step shownStep_;
  std::optional<Field> focus_;
  bool focusSetOnce_ = false;
  QVariantAnimation transition_;
  Page* transitionTarget_ = nullptr;
};

}  // namespace kestro
