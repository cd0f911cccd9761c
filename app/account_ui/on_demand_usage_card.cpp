#include "app/account_ui/on_demand_usage_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/account_ui/card_symbols.h"
#include "core/text/text.h"
#include "app/base/user_defaults.h"
#include "app/hud/hud_font.h"
#include "app/settings/app_settings.h"

namespace kestro {

namespace {

QLabel* cardText(const QString& content, QWidget* parent, std::optional<QColor> colour = std::nullopt) {
  auto* label = new QLabel(content, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(hudFont(12, QFont::Normal));
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour.value_or(CardColours::secondaryText(parent->palette())));
  label->setPalette(p);
  return label;
}

QVBoxLayout* column(QWidget* w, int spacing) {
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

}  // namespace

std::string OnDemandUsageCard::figure(double dollars) { return "$" + text::fixedDecimals(dollars, 2); }

OnDemandUsageCard::OnDemandUsageCard(AppSettings& settings, double brainSpentToday, bool mentionsDailyBudget,
                                     std::function<void()> onSetUp, std::function<void()> onSwitchBack, QWidget* parent)
    : QFrame(parent),
      settings_(settings),
      spent_(brainSpentToday),
      mentionsDailyBudget_(mentionsDailyBudget),
      onSetUp_(std::move(onSetUp)),
      onSwitchBack_(std::move(onSwitchBack)) {
  QVBoxLayout* card = column(this, 12);
  card->setContentsMargins(14, 14, 14, 14);

  auto* header = new QWidget(this);
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(10);
  symbol_ = new CardSymbolView(CardSymbol::infinity, 20, CardColours::blue(), header);
  h->addWidget(symbol_);
  auto* title = new QLabel(QStringLiteral("On-demand usage"), header);
  title->setFont(hudFont(13, QFont::DemiBold));
  h->addWidget(title);
  pill_ = new QLabel(header);
  pill_->setObjectName(QStringLiteral("status"));
  pill_->setFont(hudFont(10, QFont::Bold));
  pill_->setContentsMargins(8, 3, 8, 3);
  h->addWidget(pill_);
  h->addStretch(1);
  card->addWidget(header);

  // ON.
  onBody_ = new QWidget(this);
  QVBoxLayout* on = column(onBody_, 10);
  {
    auto* line = new QWidget(onBody_);
    auto* l = new QHBoxLayout(line);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    figure_ = new QLabel(line);
    figure_->setObjectName(QStringLiteral("figure"));
    QFont big = hudFont(26, QFont::DemiBold);
    figure_->setFont(big);
    l->addWidget(figure_, 0, Qt::AlignBaseline);
    l->addWidget(cardText(QStringLiteral("today on your own Anthropic key"), line), 1, Qt::AlignBaseline);
    on->addWidget(line);
  }
  on->addWidget(cardText(
      QStringLiteral(
          "Kestro talks to Anthropic directly, so this goes on your Anthropic bill \u2014 not your Kestro plan, "
          "and none of Kestro's monthly limits apply. Voice, transcription, and connected apps keep running "
          "on your Kestro plan. The figure is an estimate from Anthropic's prices; their invoice is the exact "
          "number."),
      onBody_));
  budgetNote_ = cardText(
      QStringLiteral("Your daily budget below still applies \u2014 it's Kestro's own brake on your key."), onBody_);
  on->addWidget(budgetNote_);
  {
    nudge_ = new QWidget(onBody_);
    auto* n = new QHBoxLayout(nudge_);
    n->setContentsMargins(0, 0, 0, 0);
    n->setSpacing(6);
    n->addWidget(new CardSymbolView(CardSymbol::switchBack, 14, CardColours::orange(), nudge_), 0, Qt::AlignTop);
    n->addWidget(
        cardText(QStringLiteral("Your Kestro allowance refilled this month \u2014 you can switch back and stop "
                                "using your own key."),
                 nudge_, CardColours::orange()),
        1);
    on->addWidget(nudge_);
  }
  auto* back = new QPushButton(QStringLiteral("Switch back to my Kestro plan"), onBody_);
  connect(back, &QPushButton::clicked, this, [this] {
    if (onSwitchBack_) onSwitchBack_();
  });
  on->addWidget(back, 0, Qt::AlignLeft);
  card->addWidget(onBody_);

  // OFF.
  offBody_ = new QWidget(this);
  QVBoxLayout* off = column(offBody_, 10);
  off->addWidget(cardText(
      QStringLiteral(
          "Off \u2014 this month's usage runs on your Kestro plan's monthly limits. The best way to use Kestro is "
          "your own Anthropic key: usage is never capped, Kestro talks to Anthropic directly, and you pay "
          "them only for what you use. Switch back anytime."),
      offBody_));
  auto* setUp = new QPushButton(QStringLiteral("Set up your own key"), offBody_);
  {
    QPixmap icon(32, 32);
    icon.setDevicePixelRatio(2);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    paintCardSymbol(painter, CardSymbol::infinity, QRectF(0, 0, 16, 16), Qt::white);
    painter.end();
    setUp->setIcon(QIcon(icon));
    QPalette p = setUp->palette();
    p.setColor(QPalette::Button, CardColours::blue());
    p.setColor(QPalette::ButtonText, Qt::white);
    setUp->setPalette(p);
  }
  connect(setUp, &QPushButton::clicked, this, [this] {
    if (onSetUp_) onSetUp_();
  });
  off->addWidget(setUp, 0, Qt::AlignLeft);
  card->addWidget(offBody_);

  for (auto changed : {&AppSettings::llmAccessModeChanged, &AppSettings::hasClaudeKeySavedChanged})
    connect(&settings_, changed, this, [this] { refresh(); });
  // The nudge also follows the month the own key was turned on.
  monthObserver_ = settings_.defaults().addObserver([this](const std::string& key) {
    if (key == AppSettings::Keys::onDemandActivatedMonth) refresh();
  });
  refresh();
}

OnDemandUsageCard::~OnDemandUsageCard() { settings_.defaults().removeObserver(monthObserver_); }

bool OnDemandUsageCard::isOn() const {
  return settings_.effectiveLLMAccessMode() == LLMAccessMode::bringYourOwnKey && settings_.hasClaudeKeySaved();
}

QColor OnDemandUsageCard::accent() const { return isOn() ? CardColours::green() : CardColours::blue(); }

void OnDemandUsageCard::setBrainSpentToday(double dollars) {
  spent_ = dollars;
  refresh();
}

void OnDemandUsageCard::refresh() {
  const bool on = isOn();
  symbol_->setSymbol(on ? CardSymbol::infinityFilled : CardSymbol::infinity);
  symbol_->setColour(accent());
  pill_->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
  const QColor pillColour = on ? CardColours::green() : CardColours::secondaryText(palette());
  QColor pillFill = pillColour;
  pillFill.setAlphaF(0.16f);
  pill_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px;")
                           .arg(pillColour.name(QColor::HexArgb), pillFill.name(QColor::HexArgb)));
  onBody_->setVisible(on);
  offBody_->setVisible(!on);
  figure_->setText(QString::fromStdString(figure(spent_)));
  budgetNote_->setVisible(mentionsDailyBudget_);
  nudge_->setVisible(settings_.shouldNudgeSwitchBackToManaged());
  update();
}

void OnDemandUsageCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  QColor fill = accent();
  fill.setAlphaF(0.10f);
  painter.fillPath(shape, fill);
  QColor border = accent();
  border.setAlphaF(0.30f);
  painter.setPen(QPen(border, 1));
  painter.drawPath(shape);
}

}  // namespace kestro
