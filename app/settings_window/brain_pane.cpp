/*
 * Builds the settings pane where the user picks how the brain is reached and enters keys, and
 * keeps it in step with AppSettings. The constructor creates the widgets once; afterwards data
 * runs in a circle: an edit calls a setter, the settings signal a change, and refresh rewrites the
 * widgets from the settings. The account address is the exception: it stays in its field as a
 * draft, marked by addressDraft_, until save passes it on. Save buttons and Return in the key and
 * address fields all end in save, while removing a key or signing out goes through the context's
 * confirm callback.
 */
#include "app/settings_window/brain_pane.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "app/account/managed_usage_model.h"
#include "app/account/settings_account_operations.h"
#include "app/account_ui/on_demand_usage_card.h"
#include "app/base/app_events.h"
#include "app/base/clock.h"
#include "app/settings/app_settings.h"
#include "app/settings/spend_ledger_store.h"
#include "app/settings_window/settings_controls.h"
#include "core/text/text.h"
#include "platform/clipboard.h"

namespace kestro {

namespace {

constexpr const char* kAnthropicKeysURL = "https://console.anthropic.com/settings/keys";
constexpr const char* kOpenAIKeysURL = "https://platform.openai.com/api-keys";
constexpr const char* kSearchKeyURL = "https://app.tavily.com/home";

// The day key is worked out at each call from the services' clock, so the figure turns over with
// the local day, but only once a caller asks again.
double brainSpentToday(const SettingsWindowServices& s) {
  return s.spendLedger.ledger().total(SpendLedgerStore::todayKey(s.clock.now()), SpendLedger::Category::brain);
}

QLabel* warningLine(const QString& text) {
  QLabel* l = colouredLine(SettingsColors::orange(), QStringLiteral("\u26A0  ") + text);
  return l;
}

QWidget* stepRow(int number, const QString& text) {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(12, 0, 0, 0);
  auto* badge = new QLabel(QString::number(number));
  // The 10px radius in the stylesheet below is half of this size, which is what makes the badge a
  // circle; change the two together.
  badge->setFixedSize(20, 20);
  badge->setAlignment(Qt::AlignCenter);
  badge->setStyleSheet(QStringLiteral("background: #0a84ff; color: white; border-radius: 10px; font-weight: bold;"));
  // Aligned to the top so that the number stays beside the first line when the text wraps.
  h->addWidget(badge, 0, Qt::AlignTop);
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  h->addWidget(label, 1);
  return row;
}

}  // namespace

// Creates a masked field whose text goes to the settings on every keystroke through the given
// setter, so save needs no key handed to it. The way back, from settings to field, is the matching
// row in keyFields_.
QLineEdit* BrainPane::keyField(const QString& placeholder, void (AppSettings::*setter)(std::string)) {
  auto* field = new QLineEdit;
  field->setEchoMode(QLineEdit::Password);
  field->setPlaceholderText(placeholder);
  AppSettings& s = context_.services.settings;
  // textEdited fires for the user's edits and not for setText, so refresh can rewrite the field
  // without calling the setter again. The lambda keeps a reference to the settings, which must
  // therefore outlive this connection.
  connect(field, &QLineEdit::textEdited, this, [&s, setter](const QString& t) { (s.*setter)(t.toStdString()); });
  connect(field, &QLineEdit::returnPressed, this, &BrainPane::save);
  return field;
}

// Puts the clipboard's text into the settings and not into the field: the setter's change signal
// brings refresh, which fills the field. Nothing is stored until Save. Surrounding white space is
// cut, as a copied key often brings a line break; a clipboard without text leaves the typed key
// alone.
QPushButton* BrainPane::pasteButton(void (AppSettings::*setter)(std::string)) {
  auto* b = new QPushButton(QStringLiteral("Paste API key"));
  // In a QDialog push buttons are auto-default, and Return pressed in a field could click one of
  // them; the fields bind Return to save themselves.
  b->setAutoDefault(false);
  connect(b, &QPushButton::clicked, this, [this, setter] {
    const std::optional<std::string> pasted = context_.services.clipboard.text();
    if (!pasted) return;
    // The settings are named before the member call: g++ 12's sanitizer build miscompiled the
    // call through the longer expression, reading the argument from a spent stack slot.
    AppSettings& s = context_.services.settings;
    (s.*setter)(text::trimmed(*pasted));
  });
  return b;
}

QPushButton* BrainPane::saveButton() {
  auto* b = new QPushButton(QStringLiteral("Save"));
  b->setAutoDefault(false);
  connect(b, &QPushButton::clicked, this, &BrainPane::save);
  return b;
}

// The button removes nothing itself: it passes on which confirmation to show, and the pane changes
// only when the settings signal that something is gone. Without a confirm callback a click does
// nothing.
QPushButton* BrainPane::removeButton(const QString& title, SettingsConfirmation confirmation) {
  auto* b = new QPushButton(title);
  b->setAutoDefault(false);
  // Only the enabled state is coloured red, so a disabled button keeps the style's own greyed
  // look.
  b->setStyleSheet(QStringLiteral("QPushButton:enabled { color: %1; }").arg(SettingsColors::red().name()));
  connect(b, &QPushButton::clicked, this, [this, confirmation] {
    if (context_.confirm) context_.confirm(confirmation);
  });
  return b;
}

BrainPane::BrainPane(SettingsPaneContext context, QWidget* parent) : QWidget(parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("brainPane"));
  // Read from context_ and not from the parameter, which has already been moved from.
  SettingsWindowServices& sv = context_.services;
  AppSettings& s = sv.settings;
  QVBoxLayout* column = nullptr;
  // Fills in column, the layout that the sections below are added to; it is null until this call.
  paneScroller(this, &column);
  column->addWidget(paneIntro(QString::fromUtf8(kIntro)));
  warning_ = warningLine(QString::fromUtf8(kMissingCredential));
  warning_->setObjectName(QStringLiteral("missingCredential"));
  column->addWidget(warning_);

  QGroupBox* accessBox = settingsSection(QStringLiteral("Brain access"));
  // The order of the labels fixes the index: 0 is the own key, 1 the subscription. The chosen
  // handler and refresh both rely on it.
  access_ = new SegmentedControl({QStringLiteral("Bring your own key"), QStringLiteral("Kestro subscription")});
  access_->setAccessibleName(QStringLiteral("Access"));
  sectionLayout(accessBox)->addWidget(access_);
  accessCaption_ = settingsFootnote();
  sectionLayout(accessBox)->addWidget(accessCaption_);
  column->addWidget(accessBox);

  // Today's spend is passed in once here and then kept current by refresh. The sheet callback
  // looks up the context at click time and tolerates an empty one.
  usageCard_ = new OnDemandUsageCard(
      s, brainSpentToday(sv), false, [this] { if (context_.showOnDemandSheet) context_.showOnDemandSheet(); },
      [&s] { s.switchBackToManaged(); });
  column->addWidget(usageCard_);

  // ---- Managed account ----
  managed_ = new QWidget;
  auto* ml = new QVBoxLayout(managed_);
  ml->setContentsMargins(0, 0, 0, 0);
  ml->setSpacing(12);
  invitation_ = warningLine(QStringLiteral(
      "Sign in with your email so replies run through Kestro\u2019s model service and this computer holds no "
      "provider keys."));
  ml->addWidget(invitation_);
  QGroupBox* sub = settingsSection(QStringLiteral("Kestro subscription"));
  QVBoxLayout* sl = sectionLayout(sub);
  address_ = new QLineEdit(qs(s.kestroAPIBaseURL()));
  address_->setAccessibleName(QStringLiteral("Kestro API URL"));
  address_->setPlaceholderText(QStringLiteral("Kestro API URL"));
  address_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Labelled where it stands: the field is never empty, so its placeholder never shows.
  auto* addressLabel = new QLabel(QStringLiteral("Kestro API URL"));
  addressLabel->setBuddy(address_);
  sl->addWidget(addressLabel);
  sl->addWidget(address_);
  // No development server runs beside a user's Kestro: what holds is that plain http is taken
  // only for a service on this computer.
  sl->addWidget(settingsFootnote(qs("Production: " + std::string(kDefaultKestroAPIBaseURL) +
                                    ". Plain http is accepted only for a service on this computer.")));
  // This group and signedInRows_ exclude each other: refresh shows one of them, by whether a
  // session is saved. That is why each has its own "Save URL" button.
  signedOutRows_ = new QWidget;
  auto* so = new QVBoxLayout(signedOutRows_);
  so->setContentsMargins(0, 0, 0, 0);
  so->addWidget(settingsFootnote(QStringLiteral("Use the Kestro sign-in window to enter your email and password.")));
  signIn_ = new QPushButton(QStringLiteral("Sign in\u2026"));
  // Inside a dialog this is the button that answers Return; the other push buttons built in this
  // file have auto-default turned off.
  signIn_->setDefault(true);
  saveURL_ = new QPushButton(QStringLiteral("Save URL"));
  saveURL_->setAutoDefault(false);
  so->addWidget(buttonRow({signIn_, saveURL_}));
  so->addWidget(settingsFootnote(
      QStringLiteral("Opens the full sign-in page (email + password). API URL above is used for that flow.")));
  sl->addWidget(signedOutRows_);
  signedInRows_ = new QWidget;
  auto* si = new QVBoxLayout(signedInRows_);
  si->setContentsMargins(0, 0, 0, 0);
  signedIn_ = settingsFootnote();
  si->addWidget(signedIn_);
  auto* saveURL2 = new QPushButton(QStringLiteral("Save URL"));
  saveURL2->setAutoDefault(false);
  // Shown only while no account card is in place; see the end of the account part of refresh.
  signOut_ = removeButton(QStringLiteral("Sign out\u2026"), SettingsConfirmation::removeKestroSession);
  si->addWidget(buttonRow({saveURL2, signOut_}));
  sl->addWidget(signedInRows_);
  // Under either row of buttons: a refused address says why whether or not an account is signed in.
  accountStatus_ = settingsFootnote();
  sl->addWidget(accountStatus_);
  ml->addWidget(sub);
  // The signed-in account's card ends the managed sections.
  accountCardSlot_ = new QWidget;
  auto* slot = new QVBoxLayout(accountCardSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  ml->addWidget(accountCardSlot_);
  column->addWidget(managed_);

  // ---- Own keys ----
  byok_ = new QWidget;
  auto* bl = new QVBoxLayout(byok_);
  bl->setContentsMargins(0, 0, 0, 0);
  bl->setSpacing(12);
  QGroupBox* voice = settingsSection(QStringLiteral("Voice (OpenAI)"));
  QVBoxLayout* vl = sectionLayout(voice);
  voiceCaption_ = settingsFootnote();
  vl->addWidget(voiceCaption_);
  voiceKey_ = keyField(QStringLiteral("OpenAI API key"), &AppSettings::setApiKeyInput);
  vl->addWidget(voiceKey_);
  auto* getOpenAI = new QPushButton(QStringLiteral("Get a key\u2026"));
  getOpenAI->setAutoDefault(false);
  vl->addWidget(buttonRow({pasteButton(&AppSettings::setApiKeyInput), getOpenAI}));
  voiceStatus_ = settingsFootnote();
  vl->addWidget(voiceStatus_);
  removeVoice_ = removeButton(QStringLiteral("Remove voice key\u2026"), SettingsConfirmation::removeAPIKey);
  vl->addWidget(buttonRow({saveButton(), removeVoice_}));
  bl->addWidget(voice);

  howTo_ = settingsSection(QString());
  // The cast holds because settingsSection returned a QGroupBox just above; it would break if
  // howTo_ were ever given another kind of widget.
  QVBoxLayout* hl = sectionLayout(static_cast<QGroupBox*>(howTo_));
  auto* howTitle = new QLabel(QStringLiteral("Get your own API key"));
  QFont hf = howTitle->font();
  hf.setWeight(QFont::DemiBold);
  howTitle->setFont(hf);
  hl->addWidget(howTitle);
  hl->addWidget(settingsFootnote(QStringLiteral("Your own key means no daily limits \u2014 Kestro uses it directly with "
                                                "Anthropic, and you only pay for what you use.")));
  hl->addWidget(stepRow(1, QStringLiteral("Go to console.anthropic.com")));
  hl->addWidget(stepRow(2, QStringLiteral("Sign up or log in (free)")));
  hl->addWidget(stepRow(3, QStringLiteral("Click \u201cAPI Keys\u201d in the sidebar")));
  hl->addWidget(stepRow(4, QStringLiteral("Create a new key and copy it")));
  hl->addWidget(stepRow(5, QStringLiteral("Paste it below and hit Save")));
  auto* console = new QPushButton(QStringLiteral("Open Anthropic Console \u2192"));
  console->setAutoDefault(false);
  console->setStyleSheet(QStringLiteral("background: #0a84ff; color: white; padding: 4px 12px; border-radius: 5px;"));
  hl->addWidget(buttonRow({console}));
  bl->addWidget(howTo_);

  QGroupBox* claude = settingsSection(QStringLiteral("Brain (Claude)"));
  QVBoxLayout* cl = sectionLayout(claude);
  model_ = new QComboBox;
  model_->setAccessibleName(QStringLiteral("Brain model"));
  // Items follow the order of kAllBrainModels, since the handler for a choice turns the row back
  // into a model by indexing that same array.
  for (BrainModel m : kAllBrainModels) model_->addItem(qs(std::string(displayName(m))));
  auto* modelRow = new QWidget;
  auto* mr = new QHBoxLayout(modelRow);
  mr->setContentsMargins(0, 0, 0, 0);
  mr->addWidget(new QLabel(QStringLiteral("Brain model")));
  mr->addWidget(model_, 1);
  cl->addWidget(modelRow);
  modelCaption_ = settingsFootnote();
  cl->addWidget(modelCaption_);
  haikuWarning_ = colouredLine(
      SettingsColors::orange(),
      QStringLiteral("\u26A0  Haiku can misclick on screen tasks \u2014 keep \u201cStronger model for real tasks\u201d on "
                     "(in Settings \u2192 Spending, the card at the top of the sidebar) if you use Kestro to click "
                     "through things."));
  cl->addWidget(haikuWarning_);
  claudeKey_ = keyField(QStringLiteral("Claude API key"), &AppSettings::setClaudeKeyInput);
  cl->addWidget(claudeKey_);
  pasteClaude_ = pasteButton(&AppSettings::setClaudeKeyInput);
  auto* getClaude = new QPushButton(QStringLiteral("Get a key\u2026"));
  getClaude->setAutoDefault(false);
  cl->addWidget(buttonRow({pasteClaude_, getClaude}));
  // The text never changes; refresh only shows or hides the line.
  claudeSaved_ = colouredLine(SettingsColors::green(), QStringLiteral("Key saved in the keyring \u2713"));
  cl->addWidget(claudeSaved_);
  claudeSave_ = saveButton();
  removeClaude_ = removeButton(QStringLiteral("Remove brain key\u2026"), SettingsConfirmation::removeClaudeKey);
  cl->addWidget(buttonRow({claudeSave_, removeClaude_}));
  bl->addWidget(claude);

  QGroupBox* search = settingsSection(QStringLiteral("Web search (optional)"));
  QVBoxLayout* wl = sectionLayout(search);
  wl->addWidget(settingsFootnote(
      QStringLiteral("Only needed when you ask Kestro to look something up online or cite sources.")));
  searchKey_ = keyField(QStringLiteral("API key"), &AppSettings::setSearchAPIKeyInput);
  wl->addWidget(searchKey_);
  auto* getSearch = new QPushButton(QStringLiteral("Get a key\u2026"));
  getSearch->setAutoDefault(false);
  wl->addWidget(buttonRow({pasteButton(&AppSettings::setSearchAPIKeyInput), getSearch}));
  searchStatus_ = settingsFootnote();
  wl->addWidget(searchStatus_);
  removeSearch_ = removeButton(QStringLiteral("Remove search key\u2026"), SettingsConfirmation::removeSearchAPIKey);
  wl->addWidget(buttonRow({saveButton(), removeSearch_}));
  bl->addWidget(search);

  QGroupBox* humanizer = settingsSection(QStringLiteral("Humanizer"));
  QVBoxLayout* ul = sectionLayout(humanizer);
  ul->addWidget(settingsFootnote(QStringLiteral(
      "Optional. Kestro can run text through a humanizer before it types it naturally into a document. Any provider "
      "that takes a Bearer key and returns humanized text works (for example Undetectable, StealthGPT, WriteHuman, or "
      "your own server). Without a key, Kestro still types the text, unchanged.")));
  // Not made by keyField: an endpoint is no secret, so it is shown as typed. Each edit goes
  // straight into the settings, and Return is not bound to save here.
  humanizerEndpoint_ = new QLineEdit;
  humanizerEndpoint_->setPlaceholderText(QStringLiteral("Endpoint URL"));
  humanizerEndpoint_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  ul->addWidget(humanizerEndpoint_);
  ul->addWidget(settingsFootnote(qs("POST endpoint. Default: " + std::string(kDefaultHumanizerEndpoint))));
  humanizerKey_ = keyField(QStringLiteral("API key"), &AppSettings::setHumanizerAPIKeyInput);
  ul->addWidget(humanizerKey_);
  ul->addWidget(buttonRow({pasteButton(&AppSettings::setHumanizerAPIKeyInput)}));
  humanizerSaved_ = settingsFootnote(QStringLiteral("A humanizer key is saved in the keyring."));
  ul->addWidget(humanizerSaved_);
  removeHumanizer_ =
      removeButton(QStringLiteral("Remove humanizer key\u2026"), SettingsConfirmation::removeHumanizerAPIKey);
  ul->addWidget(buttonRow({saveButton(), removeHumanizer_}));
  bl->addWidget(humanizer);
  column->addWidget(byok_);

  // The error and message rows sit outside managed_ and byok_, so they can be shown in either
  // mode.
  errorRow_ = colouredLine(SettingsColors::red());
  errorRow_->setObjectName(QStringLiteral("saveError"));
  column->addWidget(errorRow_);
  messageRow_ = settingsFootnote();
  messageRow_->setObjectName(QStringLiteral("saveMessage"));
  column->addWidget(messageRow_);
  column->addStretch(1);

  // Pairs each key field with the getter for the same input its setter writes. refresh walks this
  // list to show pasted text and to empty the fields, so a key field left out would keep stale
  // text. It compares before setting, because typing comes back through the change signal, and a
  // needless setText would move the cursor.
  keyFields_ = {{voiceKey_, &AppSettings::apiKeyInput},
                {claudeKey_, &AppSettings::claudeKeyInput},
                {searchKey_, &AppSettings::searchAPIKeyInput},
                {humanizerKey_, &AppSettings::humanizerAPIKeyInput}};

  // ---- Actions ----
  connect(access_, &SegmentedControl::chosen, this, [&s](int i) {
    // Index 0 is the own key, as in the label order. s names the settings object itself, so
    // capturing it by reference stays valid after the constructor returns.
    s.setLlmAccessMode(i == 0 ? LLMAccessMode::bringYourOwnKey : LLMAccessMode::kestroManaged);
  });
  connect(signIn_, &QPushButton::clicked, this, [] { emit AppEvents::instance().presentSignInRequested(); });
  connect(saveURL_, &QPushButton::clicked, this, &BrainPane::save);
  connect(saveURL2, &QPushButton::clicked, this, &BrainPane::save);
  connect(address_, &QLineEdit::returnPressed, this, &BrainPane::save);
  // From the first edit on, refresh leaves the field alone, so an unrelated change in the settings
  // cannot wipe out a half-typed address.
  connect(address_, &QLineEdit::textEdited, this, [this] { addressDraft_ = true; });
  // Makes one click handler per URL. Only the pointer is captured, which is enough because the
  // URLs are constants that live as long as the program.
  auto open = [this](const char* url) {
    return [this, url] {
      if (context_.services.openURL) context_.services.openURL(url);
    };
  };
  connect(getOpenAI, &QPushButton::clicked, this, open(kOpenAIKeysURL));
  connect(getClaude, &QPushButton::clicked, this, open(kAnthropicKeysURL));
  connect(console, &QPushButton::clicked, this, open(kAnthropicKeysURL));
  connect(getSearch, &QPushButton::clicked, this, open(kSearchKeyURL));
  // activated reports the user's choices only, not an index set by code, so refresh cannot write
  // the model back. at() would throw if the list had more rows than the array.
  connect(model_, &QComboBox::activated, this,
          [&s](int i) { s.setBrainModel(kAllBrainModels.at(static_cast<std::size_t>(i))); });
  connect(humanizerEndpoint_, &QLineEdit::textEdited, this, [&s](const QString& t) { s.setHumanizerEndpoint(t.toStdString()); });

  // ---- What the pane reads ----
  for (auto signal : {&AppSettings::llmAccessModeChanged, &AppSettings::hasKestroSessionSavedChanged,
                      &AppSettings::hasClaudeKeySavedChanged, &AppSettings::hasAPIKeySavedChanged,
                      &AppSettings::hasSearchAPIKeySavedChanged, &AppSettings::hasHumanizerKeySavedChanged,
                      &AppSettings::kestroSignedInEmailChanged, &AppSettings::kestroAuthBusyChanged,
                      &AppSettings::kestroAPIBaseURLChanged, &AppSettings::humanizerEndpointChanged,
                      &AppSettings::saveErrorChanged, &AppSettings::lastSaveMessageChanged,
                      &AppSettings::brainModelChanged, &AppSettings::apiKeyInputChanged,
                      &AppSettings::claudeKeyInputChanged, &AppSettings::searchAPIKeyInputChanged,
                      &AppSettings::humanizerAPIKeyInputChanged})
    connect(&s, signal, this, &BrainPane::refresh);
  // An amount recorded elsewhere changes today's brain spend on the usage card.
  connect(&sv.spendLedger, &SpendLedgerStore::ledgerChanged, this, &BrainPane::refresh);
  // Newly read meters may have lifted the plan's used-up voice.
  if (context_.managedUsage) connect(context_.managedUsage, &ManagedUsageModel::metersChanged, this, &BrainPane::refresh);
  // The signals report later changes only, so the first state is read here. Any further setting
  // that refresh comes to read needs its signal in the list above, or the pane will show an old
  // value.
  refresh();
}

// Stores what the settings hold and, in managed mode, the address from the field. The keys are not
// passed because their setters have already delivered them. The outcome is read back through
// saveError straight after the call.
void BrainPane::save() {
  AppSettings& s = context_.services.settings;
  // Only an address on view is the user's to save: the own-key view shows none.
  const bool addressShown = s.effectiveLLMAccessMode() == LLMAccessMode::kestroManaged;
  // No address at all is passed in the own-key view, which is different from passing an empty one.
  // Signals sent during this call can reach refresh; addressDraft_ is still set then in managed
  // mode, so the typed text survives until the outcome is known.
  s.save(addressShown ? std::optional<std::string>(address_->text().toStdString()) : std::nullopt);
  // Stored: the field shows the address in its final form; refused: the draft stays to correct.
  if (!s.saveError()) {
    // Cleared only on success, after which refresh may write the field again. After a refusal the
    // flag stays set and guards the text the user has to correct.
    addressDraft_ = false;
    address_->setText(qs(s.kestroAPIBaseURL()));
  }
}

// Runs each time the pane comes into view, not just the first. It also has the account service
// renew the session if needed, without waiting for it here.
void BrainPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The plan's voice pause ends with time too: shown, the pane reads it afresh.
  refresh();
  // The account service is optional. The callback is empty because whatever the pane shows of the
  // session comes from the settings, whose signals call refresh.
  if (SettingsAccountOperations* account = context_.services.account)
    QCoro::connect(account->refreshKestroSessionIfNeeded(), this, [] {});
}

// Brings the account card in line with the session: built once when a session is saved and a card
// factory exists, removed when either is missing, and otherwise left alone. refresh can therefore
// call it on every pass without making a second card.
void BrainPane::rebuildAccountCard() {
  const bool wanted = context_.services.settings.hasKestroSessionSaved() && context_.services.accountSection;
  if (wanted && !accountCard_) {
    accountCard_ = context_.services.accountSection(accountCardSlot_);
    accountCardSlot_->layout()->addWidget(accountCard_);
  } else if (!wanted && accountCard_) {
    // Deleted later and not at once, because this can run inside a signal that the card's own
    // "Sign out" set off, with the card's code still on the stack. The pointer is cleared right
    // away, so the rest of refresh already sees no card and a new session can build a fresh one.
    accountCard_->deleteLater();
    accountCard_ = nullptr;
  }
}

// Rewrites the whole pane from the settings and services, whatever changed, so it may be called at
// any time and in any number. Apart from dropping a refused address it only reads the settings;
// the edit handlers listen to user actions, so the texts set here do not come back as edits.
void BrainPane::refresh() {
  AppSettings& s = context_.services.settings;
  const bool byok = s.effectiveLLMAccessMode() == LLMAccessMode::bringYourOwnKey;
  if (byok) {
    // The address field went out of view: an unsaved draft goes with it, and so does its
    // refusal, which only that field can answer.
    addressDraft_ = false;
    // Clearing the error can call refresh again through saveErrorChanged before this pass goes on;
    // the lines below read the settings afresh, so both passes end in the same state.
    if (s.saveRefusedAccountAddress()) s.setSaveError(std::nullopt);
  }
  const bool signedIn = s.hasKestroSessionSaved();
  // What counts as missing depends on the mode: the brain key with own keys, the session with the
  // subscription. A missing voice, search or humanizer key does not raise this warning.
  warning_->setVisible(byok ? !s.hasClaudeKeySaved() : !signedIn);
  // The selector and its caption follow the mode the user chose, while the sections below follow
  // the effective mode. Where the two differ, the choice stays visible although the other mode's
  // sections are on view.
  access_->setSelected(s.llmAccessMode() == LLMAccessMode::bringYourOwnKey ? 0 : 1);
  accessCaption_->setText(
      s.llmAccessMode() == LLMAccessMode::kestroManaged
          ? QStringLiteral("Kestro\u2019s account service runs the model calls for you in this mode, so you need to be "
                           "signed in.")
          : QStringLiteral("Default for now \u2014 paste your OpenAI or Anthropic API key. It stays in this computer's "
                           "keyring."));
  usageCard_->setBrainSpentToday(brainSpentToday(context_.services));

  managed_->setVisible(!byok);
  byok_->setVisible(byok);
  invitation_->setVisible(!signedIn);
  signedOutRows_->setVisible(!signedIn);
  signedInRows_->setVisible(signedIn);
  // Skipped while a draft is being typed; save and a switch to the own-key view end the draft.
  if (!addressDraft_) address_->setText(qs(s.kestroAPIBaseURL()));
  signedIn_->setText(s.kestroSignedInEmail() ? qs("\u2714  Signed in as " + *s.kestroSignedInEmail())
                                             : QStringLiteral("\u2714  Signed in to Kestro (session saved in the keyring)."));
  // No second sign-out can be started while an account operation is running.
  signOut_->setEnabled(!s.kestroAuthBusy());
  // An error takes the place of a message, so a line from an earlier save is not shown beside a
  // refusal.
  if (s.saveError()) {
    accountStatus_->setText(qs(*s.saveError()));
    setLineColour(accountStatus_, SettingsColors::red());
  } else {
    accountStatus_->setText(s.lastSaveMessage() ? qs(*s.lastSaveMessage()) : QString());
    setLineColour(accountStatus_, SettingsColors::secondary());
  }
  accountStatus_->setVisible(s.saveError() || s.lastSaveMessage());
  // Must come before the next step, which decides on the pane's own sign-out button by whether a
  // card exists now.
  rebuildAccountCard();
  // The account's card brings its own "Sign out": one way to sign out, not two.
  signOut_->setVisible(!accountCard_);

  voiceCaption_->setText(
      signedIn ? QStringLiteral("Optional: live voice already runs on your Kestro plan. With your own OpenAI key, live "
                                "voice runs on your own OpenAI account instead.")
               : QStringLiteral("Powers live voice conversations. Paste an OpenAI key, then Save."));
  // The order is the precedence: a saved OpenAI key wins over the plan. Someone signed in with an
  // own key sees the green line even when the plan's voice is used up; without that key the
  // used-up notice comes before the line saying that voice runs on the plan. The missing-key
  // warning is left for users with neither key nor session.
  if (s.hasAPIKeySaved()) {
    voiceStatus_->setText(
        QStringLiteral("Key saved in the keyring \u2713 \u2014 voice runs on your own OpenAI account."));
    setLineColour(voiceStatus_, SettingsColors::green());
  } else if (signedIn && context_.services.planVoiceUsedUp && context_.services.planVoiceUsedUp()) {
    voiceStatus_->setText(QString::fromUtf8(kPlanVoiceUsedUp));
    setLineColour(voiceStatus_, SettingsColors::orange());
  } else if (signedIn) {
    voiceStatus_->setText(QStringLiteral("\u2714  Voice is running on your Kestro plan."));
    setLineColour(voiceStatus_, SettingsColors::secondary());
  } else {
    voiceStatus_->setText(QStringLiteral("\u26A0  No OpenAI key saved yet \u2014 voice needs this."));
    setLineColour(voiceStatus_, SettingsColors::orange());
  }
  removeVoice_->setVisible(s.hasAPIKeySaved());

  // The guide is needed only until a brain key is saved; removing the key brings it back.
  howTo_->setVisible(!s.hasClaudeKeySaved());
  {
    // Silences the combo box while its row is set from the settings, so this is not announced as a
    // change; the braces end the silence right after.
    const QSignalBlocker block(model_);
    // The enum's value is used as the row, while the rows were added in the order of
    // kAllBrainModels. Both must agree: a model whose value is 1 has to be second in that array,
    // or the box would show another model than the one in force.
    model_->setCurrentIndex(static_cast<int>(s.brainModel()));
  }
  modelCaption_->setText(qs(std::string(blurb(s.brainModel()))));
  haikuWarning_->setVisible(s.brainModel() == BrainModel::haiku);
  claudeSaved_->setVisible(s.hasClaudeKeySaved());
  removeClaude_->setVisible(s.hasClaudeKeySaved());
  if (s.hasSearchAPIKeySaved()) {
    searchStatus_->setText(QStringLiteral("Key saved in the keyring \u2713"));
    setLineColour(searchStatus_, SettingsColors::green());
  } else {
    searchStatus_->setText(QStringLiteral("Optional \u2014 add a key when you want web lookup."));
    setLineColour(searchStatus_, SettingsColors::secondary());
  }
  removeSearch_->setEnabled(s.hasSearchAPIKeySaved());
  // While the user is typing here, each edit comes back as a change signal; writing the text again
  // would throw the cursor to the end. The stored value is shown again at the next refresh without
  // focus.
  if (!humanizerEndpoint_->hasFocus()) humanizerEndpoint_->setText(qs(s.humanizerEndpoint()));
  humanizerSaved_->setVisible(s.hasHumanizerKeySaved());
  removeHumanizer_->setEnabled(s.hasHumanizerKeySaved());
  // The fields mirror the typed inputs only (Save and removal empty them); never a stored key.
  for (auto& [field, input] : keyFields_)
    if (field->text().toStdString() != (s.*input)()) field->setText(qs((s.*input)()));

  // The address's refusal stands beside the address field, never where the field is not.
  const bool otherError = s.saveError() && !s.saveRefusedAccountAddress();
  // The text is written only when there is an error to show, because reading an empty optional is
  // undefined; a hidden row may keep its old text.
  errorRow_->setVisible(otherError);
  if (otherError) errorRow_->setText(qs(*s.saveError()));
  // Shown only when there is no error, even if a message from an earlier save is still set. The
  // text below is updated regardless, so it is current once the error goes.
  messageRow_->setVisible(!s.saveError() && s.lastSaveMessage());
  if (s.lastSaveMessage()) messageRow_->setText(qs(*s.lastSaveMessage()));
}

}  // namespace kestro
