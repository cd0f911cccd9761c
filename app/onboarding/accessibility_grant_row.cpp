#include "app/onboarding/accessibility_grant_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/onboarding/on_screen_watch.h"
#include "app/onboarding/onboarding_look.h"
#include "app/onboarding/permission_probe.h"
#include "app/onboarding/permission_step_view.h"
#include "platform/key_tap.h"
#include "platform/permissions.h"

namespace kestro {

namespace Look = OnboardingLook;

AccessibilityGrantRow::AccessibilityGrantRow(const platform::KeyTapService& keys, platform::Permissions& permissions,
                                             Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), keys_(keys), permissions_(permissions) {
  // One of the two faces shows, and the row is as tall as that one (a stack would keep the
  // taller face's height and leave the granted line alone in an empty box).
  auto* faces = new QVBoxLayout(this);
  faces->setContentsMargins(0, 0, 0, 0);
  granted_ = Look::symbolLabel(QStringLiteral("checkmark.circle.fill"), QString::fromUtf8(kGrantedText),
                               Look::callout(), Look::secondary(), this);
  granted_->setObjectName(QStringLiteral("granted"));
  faces->addWidget(granted_);

  missing_ = new QWidget(this);
  QWidget* missing = missing_;
  missing->setObjectName(QStringLiteral("missing"));
  auto* column = new QVBoxLayout(missing);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* headline = new QWidget(missing);
  auto* headlineRow = new QHBoxLayout(headline);
  headlineRow->setContentsMargins(0, 0, 0, 0);
  headlineRow->setSpacing(6);
  headlineRow->addWidget(new Look::SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 13, Look::orange(), headline),
                         0, Qt::AlignTop);
  headline_ = Look::label(QString(), Look::callout(), Look::orange(), false, true, headline);
  headline_->setObjectName(QStringLiteral("headline"));
  headlineRow->addWidget(headline_, 1);
  column->addWidget(headline);
  reason_ = Look::label(QString(), Look::callout(), Look::secondary(), false, true, missing);
  reason_->setObjectName(QStringLiteral("reason"));
  column->addWidget(reason_);
  stepsSlot_ = new QWidget(missing);
  auto* slot = new QVBoxLayout(stepsSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  column->addWidget(stepsSlot_);
  auto* again = new QPushButton(QStringLiteral("Check again"), missing);
  again->setObjectName(QStringLiteral("checkAgain"));
  Look::styleButton(*again, Look::ButtonStyle::prominent);
  connect(again, &QPushButton::clicked, this, [this] {
    permissions_.refresh();
    check();
  });
  column->addWidget(again, 0, Qt::AlignLeft);
  step_ = Look::label(QString(), Look::callout(), Look::secondary(), false, true, missing);
  step_->setObjectName(QStringLiteral("step"));
  column->addWidget(step_);
  faces->addWidget(missing);
  face_ = faceNow();
  present();
  // The reading's answers as they land.
  connect(&permissions_, &platform::Permissions::changed, this, [this] { check(); });

  // Read again every second while it can be seen, and at once when it comes back.
  auto poll = [this, &scheduler](bool onScreen) {
    poll_.cancel();
    if (!onScreen) return;
    check();
    QPointer<AccessibilityGrantRow> self(this);
    poll_ = scheduler.every(kPollSeconds, [self] {
      if (self) self->check();
    });
  };
  new OnScreenWatch(*this, poll);
  if (OnScreenWatch::isOnScreen(*this)) poll(true);
}

AccessibilityGrantRow::~AccessibilityGrantRow() { poll_.cancel(); }

AccessibilityGrantRow::Face AccessibilityGrantRow::faceNow() const {
  if (!keys_.isTrusted()) return Face::noKeyboard;
  return permissions_.snapshot().accessibility.state == PermissionState::granted ? Face::granted
                                                                                  : Face::accessibilityOff;
}

void AccessibilityGrantRow::check() {
  const Face now = faceNow();
  // The words may change while the face stays (a display came or went, the bus stopped answering).
  face_ = now;
  present();
}

void AccessibilityGrantRow::present() {
  QString headline, reason, step;
  std::vector<PermissionStep> steps;
  switch (face_) {
    case Face::granted: break;
    case Face::noKeyboard:
      headline = QString::fromUtf8(kRequiredText);
      reason = QString::fromStdString(keys_.untrustedReason().value_or(""));
      step = QString::fromUtf8(kStepText);
      break;
    case Face::accessibilityOff:
      headline = QString::fromStdString(permissions_.snapshot().accessibility.hint.value_or(""));
      reason = QString::fromUtf8(kTapWorksText);
      // The walkthrough's own steps for this reading, not a pointer to another list.
      steps = PermissionFlow::callToAction(PermissionKind::accessibility, false, false, std::nullopt,
                                           PermissionProbe::accessibilityStatusOf(permissions_.snapshot()))
                  .steps;
      break;
  }
  if (steps != shownSteps_) {
    shownSteps_ = steps;
    if (stepsCard_) {
      stepsCard_->hide();
      stepsCard_->deleteLater();
    }
    stepsCard_ = steps.empty() ? nullptr : new PermissionStepsCard(steps, stepsSlot_);
    if (stepsCard_) stepsSlot_->layout()->addWidget(stepsCard_);
  }
  stepsSlot_->setVisible(!steps.empty());
  auto set = [](QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
    label->setVisible(!text.isEmpty());
  };
  set(headline_, headline);
  set(reason_, reason);
  set(step_, step);
  granted_->setVisible(face_ == Face::granted);
  missing_->setVisible(face_ != Face::granted);
}

}  // namespace kestro
