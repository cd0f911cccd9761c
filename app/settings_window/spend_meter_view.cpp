/*
 * Draws the spend meter, its provider bar and the two sidebar cards. Figures enter through
 * setMeter() or setUsage(), which ask SpendMeter for text, level and fraction and write the
 * answers into labels and bars. The fill bars are styled in one place, showFill(), which also
 * handles the colours of a selected sidebar card. The cards remember their last fraction and tint,
 * so a change of selection can restyle the bar without new figures. The constructors end by
 * calling the same setter the owner uses, so the widgets start in a consistent state.
 */
#include "app/settings_window/spend_meter_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/settings_window/settings_controls.h"

namespace kestro {

// No level and on track share the blue at the end. showFill() compares against
// levelTint(std::nullopt) to recognise that blue, so a separate colour for on track would lose its
// swap on a selected card.
QColor levelTint(std::optional<SpendMeter::Level> level) {
  if (level == SpendMeter::Level::reached) return SettingsColors::red();
  if (level == SpendMeter::Level::nearing) return SettingsColors::orange();
  return QColor(0x0A, 0x84, 0xFF);
}

QColor badgeTint(SpendMeter::Level level) {
  return level == SpendMeter::Level::onTrack ? SettingsColors::green() : levelTint(level);
}

QColor segmentColour(SpendMeter::SegmentColor colour) {
  switch (colour) {
    case SpendMeter::SegmentColor::blue: return QColor(0x0A, 0x84, 0xFF);
    case SpendMeter::SegmentColor::purple: return QColor(0xAF, 0x52, 0xDE);
    case SpendMeter::SegmentColor::teal: return QColor(0x30, 0xB0, 0xC7);
    case SpendMeter::SegmentColor::orange: return QColor(0xFF, 0x95, 0x00);
  }
  // Reached only for a value outside the four cases. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point out a new one.
  return Qt::gray;
}

namespace {

// A range of 1000 gives the fill steps of a tenth of a percent. The 3px radius in showFill() is
// half the height set here, which makes the ends round; change the two together.
QProgressBar* fillBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 1000);
  bar->setTextVisible(false);
  bar->setFixedHeight(6);
  return bar;
}

// On the selection's blue the track is light and a blue fill takes the selection's text colour.
void showFill(QProgressBar* bar, double fraction, const QColor& tint, bool onSelection = false) {
  // A fraction of 0.4567 becomes 457. QProgressBar ignores a value outside its range, so the
  // fraction must lie in 0 to 1: 1.2 would ask for 1200 and leave the previous fill standing.
  bar->setValue(static_cast<int>(std::lround(fraction * 1000)));
  // Only the default blue gives way to the selection's text colour; orange and red keep their
  // meaning on a selected card.
  const QColor chunk =
      onSelection && tint == levelTint(std::nullopt) ? bar->palette().color(QPalette::HighlightedText) : tint;
  bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: %1; }"
                                    "QProgressBar::chunk { border-radius: 3px; background: %2; }")
                         .arg(onSelection ? QStringLiteral("rgba(255,255,255,90)") : QStringLiteral("rgba(128,128,128,70)"),
                              chunk.name()));
}

}  // namespace

SpendBreakdownBar::SpendBreakdownBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(6);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SpendBreakdownBar::setMeter(const SpendMeter& meter) {
  meter_ = meter;
  update();
}

// Segments and widths are two lists read by the same index, so segmentWidths() must return an
// entry for each segment. Each start is the previous start plus its width plus the gap: after a
// first segment 100 wide, the second begins at 100 + kSegmentGap.
void SpendBreakdownBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(rect(), 3, 3);
  // The clip gives the whole bar its 3px outer corners, whatever segment happens to lie at either
  // end.
  p.setClipPath(clip);
  const auto segments = meter_.segments();
  const auto widths = meter_.segmentWidths(width());
  double x = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    QColor c = segmentColour(segments[i].color);
    c.setAlphaF(0.75);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(x, 0, widths[i], height()), 2, 2);
    x += widths[i] + SpendMeter::kSegmentGap;
  }
}

SpendMeterView::SpendMeterView(QWidget* parent)
    : QWidget(parent),
      amount_(new QLabel(this)),
      badge_(new QLabel(this)),
      bar_(fillBar(this)),
      budgetLine_(settingsFootnote({}, this)),
      breakdown_(new SpendBreakdownBar(this)),
      legend_(settingsFootnote({}, this)) {
  setObjectName(QStringLiteral("spendMeter"));
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);
  layout->setContentsMargins(0, 6, 0, 6);
  auto* header = new QHBoxLayout;
  QFont big = amount_->font();
  big.setPointSizeF(22);
  big.setWeight(QFont::DemiBold);
  amount_->setFont(big);
  header->addWidget(amount_, 0, Qt::AlignBaseline);
  QLabel* today = settingsFootnote(QStringLiteral("today"), this);
  QFont t = today->font();
  t.setPointSizeF(14);
  today->setFont(t);
  header->addWidget(today, 0, Qt::AlignBaseline);
  header->addStretch(1);
  header->addWidget(badge_, 0, Qt::AlignVCenter);
  layout->addLayout(header);
  layout->addWidget(bar_);
  layout->addWidget(budgetLine_);
  layout->addWidget(breakdown_);
  layout->addWidget(legend_);
  // setMeter() builds the legend as HTML, so the format is fixed here and not left to QLabel's
  // guess from the text.
  legend_->setTextFormat(Qt::RichText);
  setMeter(SpendMeter{});
}

void SpendMeterView::setMeter(const SpendMeter& m) {
  meter_ = m;
  amount_->setText(qs(SpendMeter::money(m.spent)));
  const auto badge = m.badge();
  badge_->setVisible(badge.has_value());
  if (badge && m.level()) {
    // One tint sets the whole badge: the text takes it in full, the background at alpha 38 of 255,
    // about 15 percent.
    const QColor c = badgeTint(*m.level());
    badge_->setText(qs(*badge));
    badge_->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2,%3,%4,38); border-radius: 8px; "
                                         "padding: 3px 8px; font-weight: 600;")
                              .arg(c.name())
                              .arg(c.red())
                              .arg(c.green())
                              .arg(c.blue()));
  }
  // Without a budget the bar is hidden and its fill left alone, so fraction() is asked for only
  // when there is a budget to measure against.
  bar_->setVisible(m.hasBudget());
  if (m.hasBudget()) showFill(bar_, m.fraction(), levelTint(m.level()));
  budgetLine_->setText(qs(m.budgetLine()));
  breakdown_->setVisible(m.spent > 0);
  breakdown_->setMeter(m);
  legend_->setVisible(m.spent > 0);
  QString legend;
  // The legend walks the same segments() as the breakdown bar, so its dots match the bar in order
  // and hue, though the bar paints them at 75 percent opacity. Labels are escaped because they go
  // into HTML, and the two-argument arg() fills both places in one pass, so a percent sign in a
  // label is not taken for a placeholder.
  for (const auto& s : m.segments()) {
    legend += QStringLiteral("<span style=\"color:%1\">\u25CF</span>&nbsp;%2&nbsp;&nbsp;&nbsp;&nbsp;")
                  .arg(segmentColour(s.color).name(), (qs(s.label + " " + SpendMeter::money(s.amount))).toHtmlEscaped());
  }
  legend_->setText(legend);
  setAccessibleName(qs(m.summary()));
}

// The subclasses create both widgets before this base exists, so they cannot name the card as
// parent yet. Taking them over here gives the card ownership and lets their layouts place them.
SidebarCard::SidebarCard(QLabel* secondary, QProgressBar* bar, QWidget* parent)
    : QWidget(parent), secondary_(secondary), bar_(bar), tint_(levelTint(std::nullopt)) {
  secondary_->setParent(this);
  bar_->setParent(this);
}

void SidebarCard::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  restyle();
}

void SidebarCard::fill(double fraction, const QColor& tint) {
  fraction_ = fraction;
  tint_ = tint;
  showFill(bar_, fraction_, tint_, selected_);
}

// The search covers every label below the card, so a title or amount added by a subclass follows
// the selection without registering. On deselection the secondary line gets its grey back and the
// others drop their style sheet, returning to the inherited colours.
void SidebarCard::restyle() {
  const QColor onSelection = palette().color(QPalette::HighlightedText);
  for (QLabel* label : findChildren<QLabel*>()) {
    if (selected_) setLineColour(label, onSelection);
    else if (label == secondary_) setLineColour(label, SettingsColors::secondary());
    else label->setStyleSheet(QString());
  }
  showFill(bar_, fraction_, tint_, selected_);
}

// The base is initialised first, which is why secondaryLine() can already be used for budgetLine_.
SidebarSpendCard::SidebarSpendCard(QWidget* parent)
    : SidebarCard(settingsFootnote(), fillBar(nullptr), parent),
      amount_(new QLabel(this)),
      budgetLine_(secondaryLine()) {
  setObjectName(QStringLiteral("sidebarSpendCard"));
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(5);
  layout->setContentsMargins(8, 6, 8, 6);
  auto* row = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("Today"), this);
  QFont medium = title->font();
  medium.setWeight(QFont::Medium);
  title->setFont(medium);
  row->addWidget(title);
  row->addStretch(1);
  QFont bold = amount_->font();
  bold.setWeight(QFont::DemiBold);
  amount_->setFont(bold);
  row->addWidget(amount_);
  layout->addLayout(row);
  layout->addWidget(bar());
  layout->addWidget(budgetLine_);
  setToolTip(QStringLiteral("Opens the Spending settings."));
  setMeter(0, 0);
}

void SidebarSpendCard::setMeter(double spent, double cap) {
  // Only the total and the cap are supplied, as the card shows no split by provider.
  const SpendMeter m{.spent = spent, .cap = cap};
  amount_->setText(qs(SpendMeter::money(spent)));
  bar()->setVisible(m.hasBudget());
  if (m.hasBudget()) fill(m.fraction(), levelTint(m.level()));
  budgetLine_->setText(qs(m.cardBudgetLine()));
  setAccessibleName(qs(m.cardSummary()));
}

SidebarPlanCard::SidebarPlanCard(QWidget* parent)
    : SidebarCard(settingsFootnote(), fillBar(nullptr), parent), amount_(new QLabel(this)), detail_(secondaryLine()) {
  setObjectName(QStringLiteral("sidebarPlanCard"));
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(5);
  layout->setContentsMargins(8, 6, 8, 6);
  auto* title = new QLabel(QStringLiteral("This month"), this);
  QFont medium = title->font();
  medium.setWeight(QFont::Medium);
  title->setFont(medium);
  layout->addWidget(title);
  layout->addWidget(amount_);
  layout->addWidget(bar());
  layout->addWidget(detail_);
  setToolTip(QStringLiteral("Opens the Spending settings."));
  setUsage(std::nullopt);
}

// Without figures the amount and bar are hidden and the waiting text is set. With figures but a
// cap of 0 the amount still shows, while the bar stays hidden and is not filled.
void SidebarPlanCard::setUsage(const std::optional<ManagedUsageMeters>& meters) {
  amount_->setVisible(meters.has_value());
  bar()->setVisible(meters && meters->allowanceCapUsd > 0);
  if (!meters) {
    detail_->setText(QString::fromUtf8(kWaiting));
    return;
  }
  amount_->setText(qs(SpendMeter::money(meters->allowanceUsedUsd) + " of " + SpendMeter::money(meters->allowanceCapUsd)));
  if (meters->allowanceCapUsd > 0) {
    const SpendMeter m{.spent = meters->allowanceUsedUsd, .cap = meters->allowanceCapUsd};
    fill(m.fraction(), levelTint(m.level()));
  }
  const auto reset = meters->resetDayPhrase();
  detail_->setText(reset ? qs("Resets " + *reset) : QString());
  // A hidden label takes no room in the layout, so a plan without a reset day leaves no blank
  // line.
  detail_->setVisible(reset.has_value());
}

}  // namespace kestro
