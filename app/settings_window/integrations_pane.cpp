/*
 * Builds the pane's column once in the constructor, then keeps it in step with the settings
 * through refresh(). A switch writes straight to AppSettings, whose change signals call refresh(),
 * which reads all values back, so the settings object is the one source of truth and the widgets
 * only mirror it. The servers block comes from a factory in the context and is rebuilt when the
 * sign-in state differs from the one it was built for. The context's callbacks are optional and
 * are tested before they are called.
 */
#include "app/settings_window/integrations_pane.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/settings/app_settings.h"
#include "app/settings_window/proactive_settings_view.h"
#include "app/settings_window/settings_controls.h"
#include "core/onboarding/permission_flow.h"

namespace kestro {

IntegrationsPane::IntegrationsPane(SettingsPaneContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("integrationsPane"));
  AppSettings& s = context_.services.settings;
  QVBoxLayout* column = nullptr;
  // This sets `column`, which is null until now, so it must come before the first addWidget.
  paneScroller(this, &column);
  column->addWidget(
      paneIntro(QStringLiteral("Connect apps like Gmail and Google Docs, and choose when Kestro offers to help.")));

  empty_ = settingsSection(QString());
  auto* title = new QLabel(QStringLiteral("\u2726  No integrations yet"));
  QFont f = title->font();
  f.setWeight(QFont::DemiBold);
  title->setFont(f);
  setLineColour(title, SettingsColors::orange());
  // The member is a plain QWidget pointer; the cast back holds because settingsSection made the
  // object as a QGroupBox.
  sectionLayout(static_cast<QGroupBox*>(empty_))->addWidget(title);
  emptyText_ = settingsFootnote();
  sectionLayout(static_cast<QGroupBox*>(empty_))->addWidget(emptyText_);
  column->addWidget(empty_);

  // The MCP servers and connected apps: the MCP settings' own view goes here.
  auto* slot = new QWidget;
  slot->setObjectName(QStringLiteral("mcpServersSlot"));
  serversSlot_ = new QVBoxLayout(slot);
  serversSlot_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(slot);

  QGroupBox* suggestions = settingsSection(QStringLiteral("Integration suggestions"));
  ambient_ = new QCheckBox(QStringLiteral("Suggest integrations for what you're using"));
  sectionLayout(suggestions)->addWidget(ambient_);
  sectionLayout(suggestions)->addWidget(
      settingsFootnote(QStringLiteral("Shows a connect chip under Kestro\u2019s panel at the top of the screen when you "
                                       "switch to an app Kestro can link.")));
  apps_ = new QCheckBox(QStringLiteral("Recommend apps when I ask for something new"));
  sectionLayout(suggestions)->addWidget(apps_);
  sectionLayout(suggestions)->addWidget(settingsFootnote(
      QStringLiteral("Offers a one-tap Connect chip when a request needs an app you haven't signed into yet.")));
  // The button has no text or visibility of its own here; refresh() sets both from the number of
  // dismissed suggestions.
  reset_ = new QPushButton;
  reset_->setAutoDefault(false);
  sectionLayout(suggestions)->addWidget(buttonRow({reset_}));
  column->addWidget(suggestions);

  QGroupBox* location = settingsSection(QStringLiteral("Location"));
  location_ = new QCheckBox(QStringLiteral("Share my location"));
  sectionLayout(location)->addWidget(location_);
  locationFootnote_ = settingsFootnote(QString::fromUtf8(kLocationFootnote));
  sectionLayout(location)->addWidget(locationFootnote_);
  locationAnswer_ = settingsFootnote();
  sectionLayout(location)->addWidget(locationAnswer_);
  column->addWidget(location);

  proactive_ = new ProactiveSettingsView(s);
  column->addWidget(proactive_);
  column->addStretch(1);

  // These handlers hold the settings by reference, so the settings must outlive the pane. Passing
  // `this` as context ends the connections when the pane is destroyed.
  connect(ambient_, &QCheckBox::toggled, this, [&s](bool on) { s.setAmbientSuggestionsEnabled(on); });
  connect(apps_, &QCheckBox::toggled, this, [&s](bool on) { s.setAppSuggestionsEnabled(on); });
  connect(location_, &QCheckBox::toggled, this, [&s](bool on) { s.setShareLocationEnabled(on); });
  connect(reset_, &QPushButton::clicked, this, [&s] { s.clearSuppressedSuggestions(); });
  // A loop over member pointers works only while these signals share one signature; one with
  // another argument list needs its own connect.
  for (auto signal : {&AppSettings::hasKestroSessionSavedChanged, &AppSettings::ambientSuggestionsEnabledChanged,
                      &AppSettings::appSuggestionsEnabledChanged, &AppSettings::suppressedSuggestionKeysChanged,
                      &AppSettings::shareLocationEnabledChanged})
    connect(&s, signal, this, &IntegrationsPane::refresh);
  refresh();
}

// Returns early when there is no factory or when the present block already fits the sign-in state.
// A factory that gives back null leaves servers_ null, so the next refresh asks again.
void IntegrationsPane::placeServers() {
  const bool signedIn = context_.services.settings.hasKestroSessionSaved();
  if (!context_.services.mcpServersSection || (servers_ && serversSignedIn_ == signedIn)) return;
  // Deletion waits for the event loop, so a handler of the old block that is still on the stack
  // can finish.
  if (servers_) servers_->deleteLater();
  serversSignedIn_ = signedIn;
  servers_ = context_.services.mcpServersSection(this, signedIn, [this] {
    if (context_.refreshMCPStats) context_.refreshMCPStats();
  });
  if (servers_) serversSlot_->addWidget(servers_);
}

void IntegrationsPane::refresh() {
  const AppSettings& s = context_.services.settings;
  // Without a counter the number is 0, so the empty state shows.
  const int enabled = context_.enabledMCPServerCount ? context_.enabledMCPServerCount() : 0;
  empty_->setVisible(enabled == 0);
  emptyText_->setText(s.hasKestroSessionSaved()
                          ? QStringLiteral("Use the button below to set up app connections. Kestro will prompt you to "
                                           "sign in to each app the first time you use it.")
                          : QStringLiteral("Sign in to Kestro, or connect your own Composio API key below. Kestro will "
                                           "prompt you to sign in to each app the first time you use it."));
  placeServers();
  // setChecked would otherwise emit toggled and write the value just read back into the settings.
  // The blockers last until the end of the function.
  const QSignalBlocker b1(ambient_), b2(apps_), b3(location_);
  ambient_->setChecked(s.ambientSuggestionsEnabled());
  apps_->setChecked(s.appSuggestionsEnabled());
  const std::size_t dismissed = s.suppressedSuggestionKeys().size();
  // With 3 dismissed keys the button reads "Reset dismissed suggestions (3)"; with none it is
  // hidden.
  reset_->setVisible(dismissed > 0);
  reset_->setText(QStringLiteral("Reset dismissed suggestions (%1)").arg(dismissed));
  location_->setChecked(s.shareLocationEnabled());
  const std::optional<std::string> answer =
      context_.services.locationAnswer ? context_.services.locationAnswer() : std::nullopt;
  locationAnswer_->setVisible(answer.has_value());
  if (answer) locationAnswer_->setText(qs(*answer));
  // Where this computer has no location at all, how a location would be used is no promise to
  // make: the answer below says it is not available here, and there is nothing to switch on.
  const bool unavailable = answer == std::string(PermissionTexts::unavailableText(PermissionKind::location));
  locationFootnote_->setVisible(!unavailable);
  // A switch that is still on stays usable even where location is unavailable, so that it can be
  // turned off; once it is off, the next refresh disables it.
  location_->setEnabled(!unavailable || location_->isChecked());
}

}  // namespace kestro
