/*
 * Keeps the user's settings in memory and moves them between the preference store, the keyring and
 * the services that depend on them. The constructor loads the preferences at once, while a
 * background task finds out which keys the keyring holds and posts the answers back to the
 * object's thread. Generated preference setters write to the store on each accepted assignment;
 * plain field setters change memory and signal. Typed keys reach the keyring through save(), which
 * also checks the account address and words the result. The rest switches between the managed plan
 * and the user's own key, and remembers dismissed suggestions.
 */
#include "app/settings/app_settings.h"

#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>

#include "app/base/user_defaults.h"
#include "app/net/http_client.h"
#include "app/settings/keychain_store.h"
#include "app/settings/preference_rules.h"
#include "core/text/text.h"

namespace kestro {

namespace {

double secondsSince1970(WallTime t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Reverses secondsSince1970; the cast cuts off whatever is finer than a WallTime tick.
WallTime instantFromSeconds(double seconds) {
  return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(seconds)));
}

// "yyyy-MM" of the Gregorian calendar in UTC.
std::string monthStamp(WallTime t) {
  // floor picks the day that contains the instant, also before 1970, where a plain cast would
  // round towards zero into the following day.
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(t)};
  char buf[16];
  // Zero padding gives each month one spelling, such as "2025-03", so that stamps can be compared
  // as strings.
  std::snprintf(buf, sizeof buf, "%04d-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()));
  return buf;
}

// What the user can type, without an address of the program's own to copy.
std::string invalidAddressMessage() {
  return "Kestro API URL: enter an address that starts with https:// (plain http:// only for a service on this "
         "computer).";
}

}  // namespace

bool preference::isPlainHttpToAnotherMachine(std::string_view address) {
  const QString text = QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()));
  // The test is on "http:" with its colon, so "https:" does not match and is not plain. Case is
  // ignored, so "HTTP:" counts as plain as well.
  if (!text.startsWith(QLatin1String("http:"), Qt::CaseInsensitive)) return false;
  const QUrl url(text, QUrl::StrictMode);
  // An address that starts with "http:" but cannot be parsed counts as another machine, so a
  // malformed one is refused and not let through.
  return !(url.isValid() && HttpClient::isLoopbackHost(url.host()));
}

std::string preference::accountAddressRefusal() { return invalidAddressMessage(); }

// One provider key (or the pasted session token) as save and the remove operations handle it.
struct AppSettings::KeyRow {
  KeychainStore::Slot slot;
  // Member pointers let save() and removeKey() run the same steps for whichever key a row
  // describes.
  const std::string& (AppSettings::*input)() const;
  void (AppSettings::*setInput)(std::string);
  void (AppSettings::*setFlag)(bool);
  int summaryPosition;  // place of its label in the save summary; -1 for none
  const char* failure;
};

// In the order save handles them; the session token goes through the session accessor.
const AppSettings::KeyRow AppSettings::kKeyRows[] = {
    {KeychainStore::Slot::brain, &AppSettings::apiKeyInput, &AppSettings::setApiKeyInput,
     &AppSettings::setHasAPIKeySaved, 1, "Could not save the OpenAI (voice) key to the keyring."},
    {KeychainStore::Slot::claudeBrain, &AppSettings::claudeKeyInput, &AppSettings::setClaudeKeyInput,
     &AppSettings::setHasClaudeKeySaved, 2, "Could not save the Claude (brain) key to the keyring."},
    {KeychainStore::Slot::qwenBrain, &AppSettings::qwenKeyInput, &AppSettings::setQwenKeyInput,
     &AppSettings::setHasQwenKeySaved, -1, "Could not save the Qwen (dev brain) key to the keyring."},
    {KeychainStore::Slot::kestroSession, &AppSettings::kestroSessionInput, &AppSettings::setKestroSessionInput,
     &AppSettings::setHasKestroSessionSaved, 0, "Could not save the Kestro session token to the keyring."},
    {KeychainStore::Slot::search, &AppSettings::searchAPIKeyInput, &AppSettings::setSearchAPIKeyInput,
     &AppSettings::setHasSearchAPIKeySaved, 3, "Could not save the web search API key to the keyring."},
    {KeychainStore::Slot::humanizer, &AppSettings::humanizerAPIKeyInput, &AppSettings::setHumanizerAPIKeyInput,
     &AppSettings::setHasHumanizerKeySaved, 4, "Could not save the humanizer API key to the keyring."},
    {KeychainStore::Slot::voice, &AppSettings::voiceKeyInput, &AppSettings::setVoiceKeyInput,
     &AppSettings::setHasVoiceKeySaved, 5, "Could not save the text-to-speech key to the keyring."},
};

namespace {
// Indexed by KeyRow::summaryPosition, not by row order: the session token is the fourth row but
// has position 0 and is named first. A change here needs the same change in kKeyRows.
constexpr const char* kSummaryLabels[] = {"session token",      "OpenAI (voice) key", "Claude (brain) key",
                                          "web search API key", "humanizer API key",  "text-to-speech key"};
}  // namespace

AppSettings::AppSettings(UserDefaults& defaults, KeychainStore& keychain, const Clock& clock,
                         SettingsServices services, QObject* parent)
    : QObject(parent), defaults_(defaults), keychain_(keychain), clock_(clock), services_(services) {
  for (const char* key : kMemorySwitches) defaults_.registerBool(key, true);

// Loads straight into the fields instead of through the setters, so start-up sends no change
// signals, writes nothing back and runs no effects.
#define KESTRO_LOAD_PREFERENCE(rule, Type, name, Name, key, def, lo, hi, effect) \
  name##_ = preference::rule<Type>::load(defaults_, key, def, lo, hi);
  KESTRO_PREFERENCES(KESTRO_LOAD_PREFERENCE)
#undef KESTRO_LOAD_PREFERENCE

  if (auto stored = defaults_.arrayValue(Keys::suppressedSuggestionKeys)) {
    std::set<std::string> keys;
    // All or nothing: one item that is not a string, say a number among ten keys, leaves the whole
    // stored list unused.
    bool allStrings = true;
    for (const auto& item : *stored) {
      if (!item.is_string()) {
        allStrings = false;
        break;
      }
      keys.insert(item.get<std::string>());
    }
    if (allStrings) suppressedSuggestionKeys_ = std::move(keys);
  }
  if (auto stored = defaults_.dictionaryValue(Keys::suppressedSuggestionDates)) {
    std::map<std::string, WallTime> dates;
    // The same rule for the dates. If they are dropped while the keys load, a proactive key has no
    // date, and its period starts afresh the next time it is checked.
    bool allNumbers = true;
    for (const auto& [key, value] : stored->items()) {
      if (!value.is_number()) {
        allNumbers = false;
        break;
      }
      dates[key] = instantFromSeconds(value.get<double>());
    }
    if (allNumbers) suppressedSuggestionDates_ = std::move(dates);
  }

  startKeychainLoader();
}

// The background task uses raw pointers to the keychain and the session service, so it has to
// finish before the owner can go on to destroy them. This can block for as long as the secret
// store does.
AppSettings::~AppSettings() { loader_.waitForFinished(); }

void AppSettings::startKeychainLoader() {
  static constexpr KeychainStore::Slot kSlots[] = {KeychainStore::Slot::brain, KeychainStore::Slot::claudeBrain,
                                                   KeychainStore::Slot::qwenBrain, KeychainStore::Slot::search,
                                                   KeychainStore::Slot::humanizer, KeychainStore::Slot::voice};
  // Parallel to kSlots: entry i sets the flag for slot i, so both tables must keep the same order.
  // The session token is in neither, because its state comes from the session service.
  static constexpr void (AppSettings::*kFlags[])(bool) = {
      &AppSettings::setHasAPIKeySaved, &AppSettings::setHasClaudeKeySaved, &AppSettings::setHasQwenKeySaved,
      &AppSettings::setHasSearchAPIKeySaved, &AppSettings::setHasHumanizerKeySaved, &AppSettings::setHasVoiceKeySaved};
  QPointer<AppSettings> self(this);
  KeychainStore* keychain = &keychain_;
  ManagedSessionAccessor* session = services_.session;
  // The secret store may block (a locked keyring, a slow bus): read it off the main thread and
  // hand the answers back to the model, if it still exists, on its own thread.
  loader_ = QtConcurrent::run([self, keychain, session] {
    // What crosses to the main thread is a yes or no for each slot, not the keys themselves.
    std::array<bool, std::size(kSlots)> saved{};
    for (std::size_t i = 0; i < saved.size(); ++i) saved[i] = keychain->loadResult(kSlots[i]).isValue();
    // Stays empty when there is no session service; the posted call then leaves the session flag
    // and the e-mail as they are.
    std::optional<bool> hasSession;
    std::optional<std::string> email;
    if (session) {
      hasSession = session->bearerAccessToken().has_value();
      if (auto slot = keychain->loadResult(KeychainStore::Slot::kestroSession); slot.isValue())
        email = session->emailOfStoredSession(slot.value);
    }
    QMetaObject::invokeMethod(self.data(), [self, saved, hasSession, email] {
      for (std::size_t i = 0; i < saved.size(); ++i) {
        // Checked again before each setter, because a setter can signal and a handler of that
        // signal may delete the settings.
        if (!self) return;
        // Named first: g++ 12's bounds check miscompiles a member call through `table[i]`.
        const auto setFlag = kFlags[i];
        (self->*setFlag)(saved[i]);
      }
      if (hasSession) {
        if (!self) return;
        self->setHasKestroSessionSaved(*hasSession);
        if (!self) return;
        self->setKestroSignedInEmail(email);
      }
      if (!self) return;
      // Set before the signal, so that a handler that looks at the flag already finds it true.
      self->keychainLoaded_ = true;
      emit self->keychainLoaded();
    }, Qt::QueuedConnection);
  });
}

// --- Assignment ----------------------------------------------------------------------------------

template <typename Rule, typename T, typename D, typename L>
void AppSettings::assignPreference(T& field, T value, const char* key, const D& fallback, L lowest, L highest,
                                   void (AppSettings::*changed)(), PreferenceEffect effect) {
  // Applies to rules that define refusal(). A refused value changes neither the field nor the
  // store, sends no change signal and runs no effect; just the save error is set.
  if constexpr (requires { Rule::refusal(value); }) {
    if (std::optional<std::string> refused = Rule::refusal(value)) {
      setSaveError(std::move(refused));
      return;
    }
  }
  // An out-of-range value is replaced by its bound before anyone sees it, so the store gets
  // exactly one write, of the bound.
  T kept = Rule::clamped(std::move(value), fallback, lowest, highest);
  // Compared after clamping: with the field already at its upper bound, a still larger value is no
  // change and sends no signal.
  const bool differs = !(field == kept);
  field = std::move(kept);
  if (differs) emit(this->*changed)();
  // Writes the field, not `kept`, which has been moved from. If a handler of the signal above
  // assigned the preference again, this stores that newer value and not the older one.
  Rule::write(defaults_, key, field);  // on every assignment, also of the same value
  runEffect(effect);
}

template <typename T>
void AppSettings::assignField(T& field, T value, void (AppSettings::*changed)()) {
  // An equal value stops here without a signal, which also ends the loop when a view writes back
  // what it was just told.
  if (field == value) return;
  field = std::move(value);
  emit(this->*changed)();
}

// Generates one setter per listed preference. The effect column is a bare name that is completed
// to PreferenceEffect::effect here, so it must be one of that enum's values.
#define KESTRO_DEFINE_PREFERENCE_SETTER(rule, Type, name, Name, key, def, lo, hi, effect)                 \
  void AppSettings::set##Name(Type value) {                                                                \
    assignPreference<preference::rule<Type>>(name##_, std::move(value), key, def, lo, hi, &AppSettings::name##Changed, \
                                             PreferenceEffect::effect);                                    \
  }
KESTRO_PREFERENCES(KESTRO_DEFINE_PREFERENCE_SETTER)
#undef KESTRO_DEFINE_PREFERENCE_SETTER

#define KESTRO_DEFINE_FIELD_SETTER(Type, name, Name) \
  void AppSettings::set##Name(Type value) { assignField(name##_, std::move(value), &AppSettings::name##Changed); }
KESTRO_SETTINGS_INTERFACE_FIELDS(KESTRO_DEFINE_FIELD_SETTER)
#undef KESTRO_DEFINE_FIELD_SETTER

void AppSettings::runEffect(PreferenceEffect effect) {
  switch (effect) {
    case PreferenceEffect::none: return;
    case PreferenceEffect::mcpToolTimeout:
      // Passes on the field, which already holds the clamped value, not the number the caller
      // gave.
      if (services_.mcpToolTimeout) services_.mcpToolTimeout->setToolTimeout(mcpToolTimeoutSeconds_);
      return;
    case PreferenceEffect::shareLocation: {
      LocationSharingControl* location = services_.location;
      if (!location) return;
      if (!shareLocationEnabled_) {
        location->stop();
        return;
      }
      // Turned on before the authorization is looked at, so sharing is already enabled when
      // updates start or permission is requested.
      location->setEnabled(true);
      switch (location->authorization()) {
        case LocationSharingControl::Authorization::authorized: location->startUpdates(); break;
        // Updates are not started on this path; it stops at asking for permission.
        case LocationSharingControl::Authorization::notDetermined: location->requestWhenInUseAuthorization(); break;
        case LocationSharingControl::Authorization::deniedOrRestricted:
        // Without permission or a location source nothing is started, but the preference stays on
        // as the user set it.
        case LocationSharingControl::Authorization::unavailable: break;
      }
      return;
    }
  }
}

// --- Save and remove -------------------------------------------------------------------------------

bool AppSettings::addressIsAcceptable(const std::string& address) const {
  // Blank reads as the default address; the account, which needs one typed, refuses it.
  if (address.empty()) return llmAccessMode_ != LLMAccessMode::kestroManaged;
  const QString text = QString::fromStdString(address);
  // Strict parsing refuses a malformed address; Qt's tolerant mode would try to repair it and
  // might let it pass. The scheme must be typed in lower case, so "HTTPS:" is refused too.
  const QUrl url(text, QUrl::StrictMode);
  // The scheme is compared as typed: QUrl would lower-case it.
  if (!url.isValid() || !(text.startsWith(QLatin1String("https:")) || text.startsWith(QLatin1String("http:"))))
    return false;
  // Passwords, refresh tokens and bearer tokens go to this address: plain http only to this
  // machine.
  return !preference::isPlainHttpToAnotherMachine(address);
}

// Recognises the refusal by its exact text, so whoever reports this problem must take the wording
// from invalidAddressMessage().
bool AppSettings::saveRefusedAccountAddress() const { return saveError_ == invalidAddressMessage(); }

std::string AppSettings::saveSummary(const std::vector<std::string>& labels) {
  switch (labels.size()) {
    case 0: return "Saved preferences.";
    case 1: return "Saved preferences and " + labels[0] + ".";
    // Two labels give, for example, "Saved preferences, session token, and Claude (brain) key."
    case 2: return "Saved preferences, " + labels[0] + ", and " + labels[1] + ".";
    default: {
      // Joins all labels but the last, so three labels read "a, b, and c". The cases above make
      // sure there are at least three here.
      std::vector<std::string> head(labels.begin(), labels.end() - 1);
      return "Saved preferences, " + text::join(head, ", ") + ", and " + labels.back() + ".";
    }
  }
}

void AppSettings::save(std::optional<std::string> accountAddressDraft) {
  // Both results of an earlier save are cleared first, so an old error or message cannot stand
  // beside the new outcome.
  setSaveError(std::nullopt);
  setLastSaveMessage(std::nullopt);

  // Every account client goes to the stored address whichever mode is saved: a Save in any mode
  // stores only an address that passes. On the account it stops the save with its refusal; the
  // own-key view shows no address, so there a refused draft is simply left unstored.
  const std::string address = text::trimmed(accountAddressDraft.value_or(kestroAPIBaseURL_));
  if (addressIsAcceptable(address)) {
    // Trailing slashes are cut in the loop, so an address ending in "//" loses both. With a user's
    // own key a blank address is accepted and stored as empty text.
    std::string stored = address;
    while (stored.size() >= 2 && stored.back() == '/') stored.pop_back();
    setKestroAPIBaseURL(stored);
    defaults_.setString(Keys::kestroAPIBaseURL, stored);
  } else if (llmAccessMode_ == LLMAccessMode::kestroManaged) {
    // Returns before anything is written: modes, style and keys stay unsaved, and the typed keys
    // remain in their fields.
    setSaveError(invalidAddressMessage());
    return;
  }
  defaults_.setString(Keys::llmAccessMode, std::string(rawValue(llmAccessMode_)));
  defaults_.setString(Keys::answerStyle, std::string(rawValue(answerStyle_)));
  setHumanizerEndpoint(text::trimmed(humanizerEndpoint_));

  std::array<bool, std::size(kSummaryLabels)> savedLabels{};
  bool storedAKey = false;
  for (const KeyRow& row : kKeyRows) {
    const bool isSession = row.slot == KeychainStore::Slot::kestroSession;
    const std::string typed = text::trimmed((this->*row.input)());
    if (!typed.empty()) {
      // Without a session service a typed token counts as a failed save, so the user gets the
      // error instead of losing the token unnoticed.
      const bool ok = isSession ? services_.session && services_.session->saveLegacySynchronously(typed)
                                : keychain_.save(row.slot, typed);
      if (!ok) {
        // Stops at the first failure. Rows before this one are already stored and their fields
        // emptied; this key and the later ones stay typed, so saving again takes up just those.
        setSaveError(std::string(row.failure));
        return;
      }
      (this->*row.setInput)(std::string());
      (this->*row.setFlag)(true);
      storedAKey = true;
      // The Qwen key has position -1 and gets no label, yet it counts as a stored key: saved
      // alone, it yields "Saved preferences."
      if (row.summaryPosition >= 0) savedLabels[row.summaryPosition] = true;
    } else if (!isSession) {
      (this->*row.setFlag)(keychain_.loadResult(row.slot).isValue());
    } else if (services_.session) {
      // With no token typed the flag is refreshed from the service, as the other rows are from the
      // keyring.
      setHasKestroSessionSaved(services_.session->bearerAccessToken().has_value());
    }
    if (isSession && services_.session) {
      // Read back after the token may have been replaced, so the e-mail shown belongs to the
      // session that is stored now.
      KeychainReadResult slot = keychain_.loadResult(KeychainStore::Slot::kestroSession);
      setKestroSignedInEmail(slot.isValue() ? services_.session->emailOfStoredSession(slot.value) : std::nullopt);
    }
  }

  // A key section's Save with every key field empty stored nothing the user can see: saying
  // "Saved" would be untrue. The account's Save stores the address it was given.
  if (!storedAKey && !accountAddressDraft) {
    setLastSaveMessage(std::string(kNothingToSave));
    return;
  }
  std::vector<std::string> labels;
  // Walks the positions, not the rows, so the labels come out in the order of kSummaryLabels.
  for (std::size_t i = 0; i < savedLabels.size(); ++i)
    if (savedLabels[i]) labels.emplace_back(kSummaryLabels[i]);
  setLastSaveMessage(saveSummary(labels));
}

// Also empties the typed text; a key left in its field would be stored again by the next save.
void AppSettings::removeKey(const KeyRow& row, const char* message) {
  setSaveError(std::nullopt);
  keychain_.remove(row.slot);
  (this->*row.setInput)(std::string());
  (this->*row.setFlag)(false);
  setLastSaveMessage(std::string(message));
}

// The numbers are places in kKeyRows, where 2 is the Qwen key and 3 the session token, which have
// no remover here. Reordering the rows without changing these numbers would remove the wrong key.
void AppSettings::removeAPIKey() { removeKey(kKeyRows[0], "OpenAI (voice) key removed from the keyring."); }
void AppSettings::removeClaudeKey() { removeKey(kKeyRows[1], "Claude (brain) key removed from the keyring."); }
void AppSettings::removeSearchAPIKey() { removeKey(kKeyRows[4], "Web search API key removed from the keyring."); }
void AppSettings::removeHumanizerAPIKey() { removeKey(kKeyRows[5], "Humanizer API key removed from the keyring."); }
void AppSettings::removeVoiceKey() { removeKey(kKeyRows[6], "Text-to-speech key removed from the keyring."); }

void AppSettings::applyProbedKestroSession(bool present, std::optional<std::string> email) {
  setHasKestroSessionSaved(present);
  // With no session the given e-mail is dropped, so no address is shown for a user who is not
  // signed in.
  setKestroSignedInEmail(present ? std::move(email) : std::nullopt);
}

// --- Access mode -----------------------------------------------------------------------------------

bool AppSettings::isOnDemandActive() const {
  return effectiveLLMAccessMode() == LLMAccessMode::bringYourOwnKey && hasClaudeKeySaved_;
}

void AppSettings::activateOnDemand() {
  // Without a saved Claude key nothing changes, not even the messages, because the user's own mode
  // would have no key to run on.
  if (!hasClaudeKeySaved_) return;
  setLlmAccessMode(LLMAccessMode::bringYourOwnKey);
  // Remembers the month of the switch, which shouldNudgeSwitchBackToManaged() compares with the
  // current one.
  defaults_.setString(Keys::onDemandActivatedMonth, monthStamp(clock_.now()));
  setSaveError(std::nullopt);
  setLastSaveMessage(
      "You're now running on your own Anthropic key. No Kestro limits \u2014 you pay Anthropic directly. Voice and "
      "connected apps stay on your Kestro plan.");
}

void AppSettings::switchBackToManaged() {
  setLlmAccessMode(LLMAccessMode::kestroManaged);
  // Without the stamp no nudge can appear until on-demand is activated again.
  defaults_.remove(Keys::onDemandActivatedMonth);
  setSaveError(std::nullopt);
  setLastSaveMessage("Back on your Kestro plan. Your Anthropic key is kept for next time.");
}

bool AppSettings::shouldNudgeSwitchBackToManaged() const {
  if (effectiveLLMAccessMode() != LLMAccessMode::bringYourOwnKey || !hasClaudeKeySaved_) return false;
  auto month = defaults_.stringValue(Keys::onDemandActivatedMonth);
  // A stamp of "2025-03" gives no nudge during March and one from "2025-04" on, with months
  // counted in UTC. With no stamp there is no nudge at all.
  return month && *month != monthStamp(clock_.now());
}

BrainRoute AppSettings::brainRoute(std::string_view forTask) const {
  // Qualified, because inside the class the plain name would find this member and hide the free
  // function that chooses the route.
  return kestro::brainRoute(forTask, brainModel_, {accuracyBoostForScreenTasks_, preferStrongBrainForHardTasks_});
}

// --- Dismissed suggestions -------------------------------------------------------------------------

void AppSettings::setSuppressedSuggestionKeys(std::set<std::string> keys) {
  // Changes the set in memory and signals; it neither writes the store nor touches the dates,
  // unlike suppressSuggestion().
  assignField(suppressedSuggestionKeys_, std::move(keys), &AppSettings::suppressedSuggestionKeysChanged);
}

void AppSettings::writeSuppressionKeys() {
  auto array = nlohmann::json::array();
  for (const auto& key : suppressedSuggestionKeys_) array.push_back(key);
  defaults_.setArray(Keys::suppressedSuggestionKeys, array);
}

void AppSettings::writeSuppressionDates() {
  auto map = nlohmann::json::object();
  for (const auto& [key, when] : suppressedSuggestionDates_) map[key] = secondsSince1970(when);
  defaults_.setDictionary(Keys::suppressedSuggestionDates, map);
}

void AppSettings::suppressSuggestion(const std::string& key) {
  if (key.empty()) return;
  // insert reports whether the key was new, so dismissing the same suggestion twice signals once.
  // The date below is renewed both times, which restarts a proactive key's period.
  if (suppressedSuggestionKeys_.insert(key).second) emit suppressedSuggestionKeysChanged();
  suppressedSuggestionDates_[key] = clock_.now();
  writeSuppressionKeys();
  writeSuppressionDates();
}

// Not const: checking a proactive key can give it a date or, once its time is up, remove it and
// write the store.
bool AppSettings::isSuggestionSuppressed(const std::string& key) {
  if (!suppressedSuggestionKeys_.contains(key)) return false;
  // Keys without the prefix have no time limit and stay suppressed until they are taken out of the
  // set.
  if (!text::startsWith(key, "proactive:")) return true;
  const WallTime now = clock_.now();
  auto date = suppressedSuggestionDates_.find(key);
  if (date == suppressedSuggestionDates_.end()) {
    // A proactive key without a date starts its 30 days now.
    suppressedSuggestionDates_[key] = now;
    writeSuppressionDates();
    return true;
  }
  // Strictly longer than the period: a key checked at exactly 30 days is still suppressed, and one
  // checked just after is forgotten.
  if (std::chrono::duration<double>(now - date->second).count() > kProactiveSuppressionSeconds) {
    suppressedSuggestionKeys_.erase(key);
    suppressedSuggestionDates_.erase(date);
    emit suppressedSuggestionKeysChanged();
    writeSuppressionKeys();
    writeSuppressionDates();
    return false;
  }
  return true;
}

void AppSettings::clearSuppressedSuggestions() {
  if (suppressedSuggestionKeys_.empty()) return;
  suppressedSuggestionKeys_.clear();
  emit suppressedSuggestionKeysChanged();
  defaults_.remove(Keys::suppressedSuggestionKeys);
}

}  // namespace kestro
