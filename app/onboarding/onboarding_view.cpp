/*
 * Lays out the walkthrough window once and then lets the model drive it: a step change replaces
 * the page, while other changes refresh the existing page and the footer. Button presses go only
 * to the model, whose signals bring the result back to the screen. The footer's state is worked
 * out afresh each time and partly kept on the right button, where the next press reads it.
 */
#include "app/onboarding/onboarding_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/onboarding/keycap_view.h"
#include "app/onboarding/onboarding_look.h"
#include "app/onboarding/screen_rect_probe.h"

namespace kestro {

namespace Look = OnboardingLook;

OnboardingView::OnboardingView(OnboardingModel& model, const platform::Screens& screens, QWidget* parent)
    : QWidget(parent), model_(model), screens_(screens) {
  setFixedSize(kWidth, kHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* holder = new QWidget(scroll_);
  pageHolder_ = new QVBoxLayout(holder);
  pageHolder_->setContentsMargins(32, 16, 32, 16);
  // 440 for the page plus the 16 above and 16 below it from the margins, 472 in all; when the
  // viewport is shorter, the area scrolls instead of squeezing the page.
  holder->setMinimumHeight(440 + 32);
  scroll_->setWidget(holder);
  column->addWidget(scroll_, 1);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setStyleSheet(QStringLiteral("color: %1;").arg(Look::secondaryFill(0.3).name(QColor::HexArgb)));
  column->addWidget(divider);

  auto* footer = new QWidget(this);
  footer->setObjectName(QStringLiteral("footer"));
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(24, 16, 24, 16);
  back_ = new QPushButton(QStringLiteral("Back"), footer);
  back_->setObjectName(QStringLiteral("back"));
  Look::styleButton(*back_, Look::ButtonStyle::borderless);
  connect(back_, &QPushButton::clicked, this, [this] { model_.back(); });
  row->addWidget(back_);
  // This stretch and the equal one after the dots share the spare width, so the right button stays
  // at the edge even while Back is hidden.
  row->addStretch(1);
  dots_ = new StepDots(static_cast<int>(kAllOnboardingSteps.size()), footer);
  row->addWidget(dots_);
  row->addStretch(1);
  right_ = new QPushButton(footer);
  right_->setObjectName(QStringLiteral("right"));
  connect(right_, &QPushButton::clicked, this, [this] { pressRight(); });
  row->addWidget(right_);
  column->addWidget(footer);

  // Qt reports the main Return key and the keypad's Enter as different keys, so each needs its own
  // shortcut.
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      // Going through `click()` gives the key the same path as the mouse. The flag is read on each
      // press, so it follows the latest footer.
      if (rightTakesReturn_ && right_->isEnabled()) right_->click();
    });
  }

  connect(&model_, &OnboardingModel::stepChanged, this, [this] { showPage(); });
  connect(&model_, &OnboardingModel::changed, this, [this] { sync(); });
  // The first page is built directly, since the connections above only react to later signals.
  showPage();
}

ScreenRectProbe* OnboardingView::drawTargetProbe() const { return drawTargetProbe_.data(); }

// The probe is not owned. The QPointer turns null by itself when the probe is deleted, and that
// emits no signal, so readers must check for null.
void OnboardingView::setDrawTargetProbe(ScreenRectProbe* probe) {
  if (drawTargetProbe_ == probe) return;
  drawTargetProbe_ = probe;
  emit drawTargetProbeChanged();
}

void OnboardingView::showPage() {
  if (page_) {
    // Later: the page may be the one whose button moved the walkthrough on.
    page_->hide();
    // Deletion waits for the event loop, so the old page leaves the layout now; otherwise both
    // pages would share the column for a while.
    pageHolder_->removeWidget(page_);
    page_->deleteLater();
  }
  page_ = makeOnboardingPage(model_.step(), *this);
  pageHolder_->addWidget(page_, 1, Qt::AlignCenter);
  page_->show();
  // The scroll area outlives its pages, so without this a new page would open at the old one's
  // offset.
  scroll_->verticalScrollBar()->setValue(0);
  syncFooter();
}

void OnboardingView::sync() {
  if (page_) page_->sync();
  syncFooter();
}

void OnboardingView::syncFooter() {
  const OnboardingStep step = model_.step();
  const std::optional<PermissionKind> kind = model_.currentKind();
  // A step without a permission has no state to look up, so `denied` is passed for it.
  const OnboardingFlow::Footer footer =
      OnboardingFlow::footer(step, model_.satisfiedSteps(), kind ? model_.permissionState(*kind) : PermissionState::denied,
                             model_.sessionSaved());
  back_->setVisible(footer.showsBack);
  dots_->setCurrent(OnboardingFlow::position(step));
  // Converted by its explicit length, so the title need not end in a zero byte.
  right_->setText(QString::fromUtf8(footer.right.title.data(), static_cast<int>(footer.right.title.size())));
  switch (footer.right.style) {
    case OnboardingFlow::FooterButton::Style::prominent: Look::styleButton(*right_, Look::ButtonStyle::prominent); break;
    case OnboardingFlow::FooterButton::Style::bordered: Look::styleButton(*right_, Look::ButtonStyle::bordered); break;
    case OnboardingFlow::FooterButton::Style::borderless: Look::styleButton(*right_, Look::ButtonStyle::borderless); break;
  }
  // `pressRight` reads this property back, so a press does what the button last showed rather than
  // working the footer out again.
  right_->setProperty("marksSatisfied", footer.right.marksSatisfied);
  right_->setProperty("takesReturn", footer.right.returnKey);
  rightTakesReturn_ = footer.right.returnKey;
}

void OnboardingView::pressRight() {
  if (right_->property("marksSatisfied").toBool()) {
    model_.skipGesture();
  } else {
    model_.next();
  }
}

}  // namespace kestro
