// The own-key usage card and the monthly usage meter: ON and OFF from the settings, the day's
// figure, the budget note and the switch-back nudge; the meter's three states, its bar and tint.

#include "app/account_ui/on_demand_usage_card.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/account_ui/account_ui_test_support.h"
#include "app/account_ui/card_symbols.h"
#include "app/account_ui/monthly_allowance_meter_view.h"
#include "app/base/user_defaults.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/testing/temp_home.h"
#include "platform/sim/memory_secret_store.h"

namespace kestro {
namespace {

struct CardRig {
  CardRig() : defaults(home.path() / "defaults.json") {
    testing::useKestroLook();
    bool loaded = settings.isKeychainLoaded();
    auto c = QObject::connect(&settings, &AppSettings::keychainLoaded, [&] { loaded = true; });
    EXPECT_TRUE(testing::waitUntil([&] { return loaded; }));
    QObject::disconnect(c);
  }
  testing::TempHome home;
  UserDefaults defaults;
  platform::MemorySecretStore secrets;
  KeychainStore keychain{secrets};
  ManualClock clock{std::chrono::sys_days{std::chrono::year{2026} / 3 / 31} + std::chrono::hours(23)};
  AppSettings settings{defaults, keychain, clock};

  void storeKey() {
    settings.setClaudeKeyInput("sk-ant-test");
    settings.save();
  }
};

QStringList visibleTexts(QWidget* card) {
  QStringList out;
  for (QLabel* l : card->findChildren<QLabel*>())
    if (l->isVisibleTo(card)) out << l->text();
  for (QPushButton* b : card->findChildren<QPushButton*>())
    if (b->isVisibleTo(card)) out << b->text();
  return out;
}

TEST(OnDemandUsageCard, IsOnOnlyInOwnKeyModeWithAKeyAndShowsTheDaysFigure) {
  CardRig rig;
  int setUps = 0, switches = 0;
  OnDemandUsageCard card(
      rig.settings, 1234.567, true, [&] { ++setUps; },
      [&] {
        ++switches;
        rig.settings.switchBackToManaged();
      });
  // Managed, no key: OFF, blue.
  EXPECT_FALSE(card.isOn());
  EXPECT_EQ(card.accent(), CardColours::blue());
  EXPECT_TRUE(visibleTexts(&card).contains("OFF"));
  EXPECT_TRUE(visibleTexts(&card).contains("Set up your own key"));
  testing::saveCardSnapshot(&card, "usage-card-off");
  // Own-key mode without a key: still OFF.
  rig.settings.setLlmAccessMode(LLMAccessMode::bringYourOwnKey);
  EXPECT_FALSE(card.isOn());
  // A key with the managed mode: OFF.
  rig.settings.setLlmAccessMode(LLMAccessMode::kestroManaged);
  rig.storeKey();
  EXPECT_FALSE(card.isOn());
  for (QPushButton* b : card.findChildren<QPushButton*>())
    if (b->text() == "Set up your own key") b->click();
  EXPECT_EQ(setUps, 1);

  // Turned on: ON, green, the figure; the budget note where asked for; no nudge this month.
  rig.settings.activateOnDemand();
  EXPECT_TRUE(card.isOn());
  EXPECT_EQ(card.accent(), CardColours::green());
  QStringList on = visibleTexts(&card);
  EXPECT_TRUE(on.contains("ON"));
  EXPECT_TRUE(on.contains("$1234.57"));
  EXPECT_TRUE(on.contains("Your daily budget below still applies \u2014 it's Kestro's own brake on your key."));
  const QString nudge =
      "Your Kestro allowance refilled this month \u2014 you can switch back and stop using your own key.";
  EXPECT_FALSE(on.contains(nudge));
  testing::saveCardSnapshot(&card, "usage-card-on");
  // A later month in UTC (an hour later, 2026-04-01 00:00): the nudge.
  rig.clock.advanceSeconds(3600);
  card.setBrainSpentToday(0);
  on = visibleTexts(&card);
  EXPECT_TRUE(on.contains(nudge));
  EXPECT_TRUE(on.contains("$0.00"));
  testing::saveCardSnapshot(&card, "usage-card-nudge");
  // "Switch back…": OFF at once, the set-up offered again.
  for (QPushButton* b : card.findChildren<QPushButton*>())
    if (b->text() == "Switch back to my Kestro plan" && b->isVisibleTo(&card)) b->click();
  EXPECT_EQ(switches, 1);
  EXPECT_FALSE(card.isOn());
  EXPECT_TRUE(visibleTexts(&card).contains("Set up your own key"));

  // In the Brain & Search pane the budget note is never shown.
  rig.settings.activateOnDemand();
  OnDemandUsageCard brainPane(rig.settings, 2.5, false, {}, {});
  EXPECT_TRUE(brainPane.isOn());
  EXPECT_FALSE(visibleTexts(&brainPane)
                   .contains("Your daily budget below still applies \u2014 it's Kestro's own brake on your key."));
  // Figures as "$%.2f": rounded to cents, no thousands separator.
  EXPECT_EQ(OnDemandUsageCard::figure(1234.567), "$1234.57");
  EXPECT_EQ(OnDemandUsageCard::figure(3.456), "$3.46");
  EXPECT_EQ(OnDemandUsageCard::figure(0), "$0.00");
}

TEST(MonthlyAllowanceMeterView, ShowsCheckingTheFailureOrTheFiguresWithATintedBar) {
  testing::useKestroLook();
  using Shown = MonthlyAllowanceMeterView::Shown;
  using Tint = MonthlyAllowanceMeterView::Tint;
  MonthlyAllowanceMeterView meter(std::nullopt, false);
  EXPECT_EQ(meter.shown(), Shown::checking);
  testing::saveCardSnapshot(&meter, "meter-checking");
  meter.setUsage(std::nullopt, true);
  EXPECT_EQ(meter.shown(), Shown::failed);
  testing::saveCardSnapshot(&meter, "meter-failed");

  struct Case {
    double used, cap;
    bool bar;
    double value;
    Tint tint;
    const char* text;
  };
  const std::vector<Case> cases = {
      {7.99, 10, true, 0.799, Tint::accent, "$7.99"}, {8, 10, true, 0.8, Tint::orange, "$8.00"},
      {10, 10, true, 1.0, Tint::red, "$10.00"},       {12, 10, true, 1.0, Tint::red, "$12.00"},
      {0, 10, true, 0.0, Tint::accent, "$0.00"},      {3.456, 0, false, 0.0, Tint::accent, "$3.46"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A failed later fetch still shows the last figures.
    meter.setUsage(ManagedUsageMeters{c.used, c.cap, 0, 0, std::nullopt}, true);
    EXPECT_EQ(meter.shown(), Shown::figures);
    EXPECT_EQ(meter.usedText(), c.text);
    EXPECT_EQ(meter.hasBar(), c.bar);
    EXPECT_NEAR(meter.barValue(), c.value, 1e-12);
    EXPECT_EQ(meter.tint(), c.tint);
    EXPECT_EQ(meter.findChild<QLabel*>("used")->text().toStdString(), c.text);
  }
  meter.setUsage(ManagedUsageMeters{8, 10, 0, 0, std::nullopt}, false);
  testing::saveCardSnapshot(&meter, "meter-orange");
  meter.setUsage(ManagedUsageMeters{12, 10, 0, 0, std::nullopt}, false);
  testing::saveCardSnapshot(&meter, "meter-red");
}

}  // namespace
}  // namespace kestro
