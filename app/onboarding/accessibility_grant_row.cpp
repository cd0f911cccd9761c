#include "app/onboarding/accessibility_grant_row.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/onboarding/onboarding_look.h"
#include "platform/key_tap.h"

namespace kestro {

namespace Look = OnboardingLook;

AccessibilityGrantRow::AccessibilityGrantRow(const platform::KeyTapService& keys, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), keys_(keys), trusted_(keys.isTrusted()) {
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
  column->addWidget(Look::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), QString::fromUtf8(kRequiredText),
                                      Look::callout(), Look::orange(), missing));
  reason_ = Look::label(QString(), Look::callout(), Look::secondary(), false, true, missing);
  reason_->setObjectName(QStringLiteral("reason"));
  column->addWidget(reason_);
  auto* again = new QPushButton(QStringLiteral("Check again"), missing);
  again->setObjectName(QStringLiteral("checkAgain"));
  Look::styleButton(*again, Look::ButtonStyle::prominent);
  connect(again, &QPushButton::clicked, this, [this] { check(); });
  column->addWidget(again, 0, Qt::AlignLeft);
  QLabel* step = Look::label(QString::fromUtf8(kStepText), Look::callout(), Look::secondary(), false, true, missing);
  step->setObjectName(QStringLiteral("step"));
  column->addWidget(step);
  faces->addWidget(missing);
  present(trusted_);

  QPointer<AccessibilityGrantRow> self(this);
  poll_ = scheduler.every(kPollSeconds, [self] {
    if (self) self->check();
  });
}

AccessibilityGrantRow::~AccessibilityGrantRow() { poll_.cancel(); }

void AccessibilityGrantRow::check() {
  const bool now = keys_.isTrusted();
  // The reason may change while the row stays orange (a display came or went).
  if (now == trusted_ && (now || reason_->text().toStdString() == keys_.untrustedReason().value_or(""))) return;
  trusted_ = now;
  present(now);
}

void AccessibilityGrantRow::present(bool trusted) {
  reason_->setText(QString::fromStdString(keys_.untrustedReason().value_or("")));
  granted_->setVisible(trusted);
  missing_->setVisible(!trusted);
}

}  // namespace kestro
