#pragma once
// The one observable settings model of the application. The application delegate creates it
// once over the standard preferences store and hands it, by reference, to every service and
// window; nobody else creates one.
//
// It holds three kinds of state:
//   - the user's preferences (preference_table.h): each a property loaded with its default and
//     range at creation and written back, clamped, on every assignment;
//   - the text fields and saved flags of the provider keys and the account session, whose secret
//     values live only in the secret store (KeychainStore), never in preferences;
//   - a few published fields of interface state (the last save message and error, account fields).
//
// Every property has a change signal, emitted on the main thread when the value changes. The
// model belongs to the main thread; only its start-up secret-store reads run elsewhere.

#include <QFuture>
#include <QObject>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/base/clock.h"
#include "app/settings/preference_table.h"
#include "app/settings/settings_services.h"
#include "core/llm/brain_model.h"
#include "core/settings/brain_route.h"
#include "core/settings/settings_enums.h"
#include "core/settings/tap_wake_key.h"

namespace kestro {

class KeychainStore;
class UserDefaults;

// The account service of our deployment, and the hosted humanizer service's endpoint.
inline constexpr std::string_view kDefaultKestroAPIBaseURL = "https://kestro.app";
inline constexpr std::string_view kDefaultHumanizerEndpoint = "https://humanizer.kestro.app/api/";

#define KESTRO_PREFERENCE_PROPERTY(rule, Type, name, Name, key, def, lo, hi, effect) \
  Q_PROPERTY(Type name READ name WRITE set##Name NOTIFY name##Changed)
#define KESTRO_PREFERENCE_ACCESSORS(rule, Type, name, Name, key, def, lo, hi, effect) \
  const Type& name() const { return name##_; }                                       \
  void set##Name(Type value);
#define KESTRO_PREFERENCE_SIGNAL(rule, Type, name, Name, key, def, lo, hi, effect) void name##Changed();
#define KESTRO_PREFERENCE_MEMBER(rule, Type, name, Name, key, def, lo, hi, effect) Type name##_{};
#define KESTRO_PREFERENCE_KEY(rule, Type, name, Name, key, def, lo, hi, effect) static constexpr const char* name = key;

#define KESTRO_FIELD_PROPERTY(Type, name, Name) Q_PROPERTY(Type name READ name WRITE set##Name NOTIFY name##Changed)
#define KESTRO_FIELD_ACCESSORS(Type, name, Name)  \
  const Type& name() const { return name##_; } \
  void set##Name(Type value);
#define KESTRO_FIELD_SIGNAL(Type, name, Name) void name##Changed();
#define KESTRO_FIELD_MEMBER(Type, name, Name) Type name##_{};

class AppSettings final : public QObject {
  Q_OBJECT
  KESTRO_PREFERENCES(KESTRO_PREFERENCE_PROPERTY)
  KESTRO_SETTINGS_INTERFACE_FIELDS(KESTRO_FIELD_PROPERTY)
  Q_PROPERTY(std::set<std::string> suppressedSuggestionKeys READ suppressedSuggestionKeys WRITE
                 setSuppressedSuggestionKeys NOTIFY suppressedSuggestionKeysChanged)

 public:
  // The preferences key of every persisted preference, e.g. Keys::cloudDocumentSkillsEnabled.
  struct Keys {
    KESTRO_PREFERENCES(KESTRO_PREFERENCE_KEY)
    static constexpr const char* suppressedSuggestionKeys = "Kestro.suppressedSuggestionKeys";
    static constexpr const char* suppressedSuggestionDates = "Kestro.suppressedSuggestionDates";
    static constexpr const char* onDemandActivatedMonth = "Kestro.onDemandActivatedMonth";
  };
  // The long-term memory switches, registered as true (never written) at creation.
  static constexpr const char* kMemorySwitches[] = {"memory.storeEnabled", "memory.extractionEnabled",
                                                    "memory.injectionEnabled"};
  // Proactive suggestions stay dismissed for 30 days; other suggestions until cleared.
  static constexpr double kProactiveSuppressionSeconds = 2'592'000;

  // Loads every preference (writing nothing, running no assignment effect) and starts reading
  // which secret-store slots hold a value; the saved flags are false until that read lands on
  // the main thread (keychainLoaded).
  AppSettings(UserDefaults& defaults, KeychainStore& keychain, const Clock& clock,
              SettingsServices services = {}, QObject* parent = nullptr);
  ~AppSettings() override;  // waits for the start-up secret-store read

  UserDefaults& defaults() const { return defaults_; }

  KESTRO_PREFERENCES(KESTRO_PREFERENCE_ACCESSORS)
  KESTRO_SETTINGS_INTERFACE_FIELDS(KESTRO_FIELD_ACCESSORS)

  // --- Keys, account address, access mode -------------------------------------------------------

  // The settings window's save: checks and stores the account address, writes the access mode
  // and answer style, moves every typed key (and a pasted session token) into the secret store
  // and reports the outcome in lastSaveMessage, or stops at the first failure with saveError.
  // `accountAddressDraft` is the address as typed in the settings window: only an accepted one
  // is stored, in either mode, so a half-typed or refused address never becomes every account
  // client's address.
  // With no address draft and every key field empty nothing new is stored, and lastSaveMessage
  // says so (kNothingToSave).
  void save(std::optional<std::string> accountAddressDraft = std::nullopt);
  static constexpr const char* kNothingToSave = "Nothing was saved: paste a key into its field, then Save.";
  // The save error is the account address's refusal (it belongs beside the address field).
  bool saveRefusedAccountAddress() const;
  void removeAPIKey();
  void removeClaudeKey();
  void removeSearchAPIKey();
  void removeHumanizerAPIKey();
  void removeVoiceKey();

  // The launch-time session probe's answer.
  void applyProbedKestroSession(bool present, std::optional<std::string> email);
  // The start-up secret-store read has landed (the saved flags are real, not the defaults).
  bool isKeychainLoaded() const { return keychainLoaded_; }

  // The access mode in force for every language-model call: the chosen one.
  LLMAccessMode effectiveLLMAccessMode() const { return llmAccessMode_; }
  // Running on the user's own Anthropic key: own-key mode with a saved Claude key.
  bool isOnDemandActive() const;
  // With a saved Claude key: switch to own-key mode and remember the month it happened.
  void activateOnDemand();
  // Back to the managed account; the stored key is kept.
  void switchBackToManaged();
  // True in own-key mode with a saved Claude key when the switch happened in an earlier month.
  bool shouldNudgeSwitchBackToManaged() const;

  // The model and effort for one request (the task router's tests of the text, the chosen model
  // and the two routing switches).
  BrainRoute brainRoute(std::string_view forTask) const;

  // --- Dismissed suggestions -------------------------------------------------------------------

  const std::set<std::string>& suppressedSuggestionKeys() const { return suppressedSuggestionKeys_; }
  // Announces only; the suppression operations below write the store.
  void setSuppressedSuggestionKeys(std::set<std::string> keys);
  const std::map<std::string, WallTime>& suppressedSuggestionDates() const { return suppressedSuggestionDates_; }
  void suppressSuggestion(const std::string& key);
  // May expire (and forget) a proactive key older than 30 days.
  bool isSuggestionSuppressed(const std::string& key);
  void clearSuppressedSuggestions();

  // "Saved preferences." and its longer forms, from the labels of what was stored.
  static std::string saveSummary(const std::vector<std::string>& labels);

 signals:
  KESTRO_PREFERENCES(KESTRO_PREFERENCE_SIGNAL)
  KESTRO_SETTINGS_INTERFACE_FIELDS(KESTRO_FIELD_SIGNAL)
  void suppressedSuggestionKeysChanged();
  // The start-up secret-store read has set the saved flags.
  void keychainLoaded();

 private:
  enum class PreferenceEffect { none, mcpToolTimeout, shareLocation };
  struct KeyRow;
  static const KeyRow kKeyRows[];

  template <typename Rule, typename T, typename D, typename L>
  void assignPreference(T& field, T value, const char* key, const D& fallback, L lowest, L highest,
                        void (AppSettings::*changed)(), PreferenceEffect effect);
  template <typename T>
  void assignField(T& field, T value, void (AppSettings::*changed)());
  void runEffect(PreferenceEffect effect);
  void startKeychainLoader();
  void writeSuppressionKeys();
  void writeSuppressionDates();
  void removeKey(const KeyRow& row, const char* message);
  bool addressIsAcceptable(const std::string& address) const;

  UserDefaults& defaults_;
  KeychainStore& keychain_;
  const Clock& clock_;
  SettingsServices services_;

  KESTRO_PREFERENCES(KESTRO_PREFERENCE_MEMBER)
  KESTRO_SETTINGS_INTERFACE_FIELDS(KESTRO_FIELD_MEMBER)
  std::set<std::string> suppressedSuggestionKeys_;
  std::map<std::string, WallTime> suppressedSuggestionDates_;
  QFuture<void> loader_;
  bool keychainLoaded_ = false;
};

}  // namespace kestro
