#include "app/onboarding/permission_step_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/onboarding/onboarding_look.h"

namespace kestro {

namespace Look = OnboardingLook;

namespace {

bool sameLowerHalf(const PermissionStepView::Inputs& a, const PermissionStepView::Inputs& b) {
  return a.granted == b.granted && a.grantedNote == b.grantedNote && a.unavailable == b.unavailable &&
         a.callToAction == b.callToAction && a.awaitingSystemSettings == b.awaitingSystemSettings;
}

QColor iconColour(const PermissionStepView::Inputs& inputs) {
  if (inputs.granted) return Look::green();
  return inputs.unavailable ? Look::secondary() : Look::orange();
}

}  // namespace

PermissionStepsCard::PermissionStepsCard(const std::vector<std::string>& steps, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("stepsCard"));
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(12, 12, 12, 12);
  rows->setSpacing(8);
  int number = 0;
  for (const std::string& step : steps) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* badge = new QLabel(QString::number(++number), this);
    badge->setFixedSize(18, 18);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(Look::font(11, Look::Weight::bold));
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 9px; }")
                             .arg(Look::accent().name()));
    row->addWidget(badge, 0, Qt::AlignTop);
    QLabel* text = Look::label(shownText(step), Look::callout(), palette().color(QPalette::WindowText), false, true, this);
    text->setObjectName(QStringLiteral("step"));
    row->addWidget(text, 1);
    rows->addLayout(row);
  }
}

QString PermissionStepsCard::shownText(const std::string& step) {
  // Line breaking may split a word after its hyphen; the non-breaking hyphen looks the same and
  // never does. The steps are read, not copied (the label takes no selection).
  QString shown = QString::fromStdString(step);
  shown.replace(QLatin1Char('-'), QChar(0x2011));
  return shown;
}

void PermissionStepsCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), 10, 10);
  p.fillPath(card, Look::secondaryFill(0.08));
}

PermissionStepView::PermissionStepView(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(16);
  layout_->setAlignment(Qt::AlignHCenter);
  icon_ = new Look::SymbolView(inputs_.icon, 40, iconColour(inputs_), this);
  layout_->addWidget(icon_, 0, Qt::AlignHCenter);
  QLabel* title = Look::label(inputs_.title, Look::font(22, Look::Weight::bold), palette().color(QPalette::WindowText),
                              true, true, this);
  title->setObjectName(QStringLiteral("title"));
  layout_->addWidget(title);
  QLabel* explanation = Look::label(inputs_.explanation, Look::body(), Look::secondary(), true, true, this);
  explanation->setObjectName(QStringLiteral("explanation"));
  layout_->addWidget(explanation);
  buildLowerHalf();
}

void PermissionStepView::setInputs(Inputs inputs) {
  const bool same = sameLowerHalf(inputs_, inputs);
  inputs_ = std::move(inputs);
  icon_->setSymbol(inputs_.icon, iconColour(inputs_));
  if (!same) buildLowerHalf();
}

void PermissionStepView::buildLowerHalf() {
  if (lower_) {
    // Later: a button of it may be the one whose click brought these inputs.
    lower_->hide();
    layout_->removeWidget(lower_);
    lower_->deleteLater();
  }
  lower_ = new QWidget(this);
  auto* column = new QVBoxLayout(lower_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  if (inputs_.granted) {
    lower_->setObjectName(QStringLiteral("grantedBadge"));
    QWidget* badge = Look::symbolLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Granted"),
                                       Look::title3(Look::Weight::semibold), Look::green(), lower_);
    badge->setObjectName(QStringLiteral("granted"));
    auto* badgeColumn = new QVBoxLayout;
    badgeColumn->setSpacing(6);
    badgeColumn->addWidget(badge, 0, Qt::AlignHCenter);
    if (inputs_.grantedNote) {
      QLabel* note = Look::label(*inputs_.grantedNote, Look::callout(), Look::secondary(), true, true, lower_);
      note->setObjectName(QStringLiteral("grantedNote"));
      badgeColumn->addWidget(note);
    }
    column->addLayout(badgeColumn);
  } else if (inputs_.unavailable) {
    lower_->setObjectName(QStringLiteral("unavailable"));
    QLabel* why = Look::label(*inputs_.unavailable, Look::callout(), Look::secondary(), true, true, lower_);
    why->setObjectName(QStringLiteral("unavailableReason"));
    column->addWidget(why);
  } else {
    lower_->setObjectName(QStringLiteral("callToAction"));
    const PermissionCallToAction& cta = inputs_.callToAction;
    auto* actions = new QVBoxLayout;
    actions->setSpacing(8);
    auto* primary = new QPushButton(QString::fromStdString(cta.title), lower_);
    primary->setObjectName(QStringLiteral("primary"));
    primary->setMinimumWidth(280);
    Look::styleButton(*primary, Look::ButtonStyle::prominent, true);
    connect(primary, &QPushButton::clicked, lower_, [action = inputs_.onPrimary] {
      if (action) action();
    });
    actions->addWidget(primary, 0, Qt::AlignHCenter);
    if (cta.offersSettingsFallback) {
      auto* fallback = new QPushButton(QString::fromUtf8(PermissionFlow::kSettingsFallbackTitle), lower_);
      fallback->setObjectName(QStringLiteral("fallback"));
      fallback->setMinimumWidth(280);
      Look::styleButton(*fallback, Look::ButtonStyle::bordered, true);
      connect(fallback, &QPushButton::clicked, lower_, [action = inputs_.onOpenSystemSettings] {
        if (action) action();
      });
      actions->addWidget(fallback, 0, Qt::AlignHCenter);
    }
    column->addLayout(actions);
    if (!cta.steps.empty()) column->addWidget(new PermissionStepsCard(cta.steps, lower_));
    if (inputs_.awaitingSystemSettings) {
      auto* waiting = new QWidget(lower_);
      waiting->setObjectName(QStringLiteral("waiting"));
      auto* row = new QHBoxLayout(waiting);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(6);
      row->addStretch();
      row->addWidget(new Look::Spinner(waiting));
      row->addWidget(Look::label(QString::fromUtf8("Kestro is watching for it \u2014 this turns green by itself."),
                                 Look::callout(), Look::secondary(), false, false, waiting));
      row->addStretch();
      column->addWidget(waiting);
    }
    if (cta.hint) {
      QLabel* hint = Look::label(QString::fromStdString(*cta.hint), Look::caption(), Look::secondary(), true, true,
                                 lower_);
      hint->setObjectName(QStringLiteral("hint"));
      column->addWidget(hint);
    }
  }
  layout_->addWidget(lower_);
}

}  // namespace kestro
