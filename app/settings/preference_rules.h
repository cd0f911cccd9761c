#pragma once
// How each kind of preference is read from, clamped for and written to the preferences store.
// The settings model picks one rule per preference from its table (preference_table.h).
//
// A rule has:
//   load(store, key, default, lowest, highest)   the stored value read by the rule, or the default
//   clamped(value, default, lowest, highest)      the value an assignment keeps
//   write(store, key, value)                      the typed write

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/user_defaults.h"
#include "core/llm/brain_model.h"
#include "core/llm/humanizer_provider.h"
#include "core/settings/settings_enums.h"
#include "core/settings/tap_wake_key.h"
#include "core/text/text.h"

namespace kestro::preference {

// Raw text to case for every enumeration the settings store.
template <typename E>
std::optional<E> parseRaw(std::string_view raw);
template <> inline std::optional<LLMAccessMode> parseRaw(std::string_view raw) { return llmAccessModeFromRaw(raw); }
template <> inline std::optional<BrainModel> parseRaw(std::string_view raw) { return brainModelFromRaw(raw); }
template <> inline std::optional<AnswerStyle> parseRaw(std::string_view raw) { return answerStyleFromRaw(raw); }
template <> inline std::optional<ProactiveMode> parseRaw(std::string_view raw) { return proactiveModeFromRaw(raw); }
template <> inline std::optional<TapWakeKey> parseRaw(std::string_view raw) { return tapWakeKeyFromRaw(raw); }
template <> inline std::optional<IslandAnimationLevel> parseRaw(std::string_view raw) {
  return islandAnimationLevelFromRaw(raw);
}

// Rules without a range keep every assigned value.
template <typename T>
struct Unranged {
  template <typename D, typename L>
  static T clamped(T value, const D&, L, L) {
    return value;
  }
};

template <typename E>
struct EnumText : Unranged<E> {
  template <typename L>
  static E load(const UserDefaults& store, const std::string& key, E fallback, L, L) {
    auto raw = store.stringValue(key);
    if (!raw) return fallback;
    return parseRaw<E>(*raw).value_or(fallback);
  }
  static void write(UserDefaults& store, const std::string& key, E value) {
    store.setString(key, std::string(rawValue(value)));
  }
};

template <typename T>
struct TextRule : Unranged<std::string> {
  static void write(UserDefaults& store, const std::string& key, const std::string& value) {
    store.setString(key, value);  // as assigned, untrimmed
  }
};

template <typename T>
struct BlankIsDefaultText : TextRule<T> {
  template <typename L>
  static std::string load(const UserDefaults& store, const std::string& key, std::string_view fallback, L, L) {
    auto raw = store.stringValue(key);
    std::string value = raw ? text::trimmed(*raw) : std::string();
    return value.empty() ? std::string(fallback) : value;
  }
};

// True for a plain "http:" address (the scheme in any letter case) to a host other than this
// machine: passwords, tokens and keys would cross the network in clear text.
bool isPlainHttpToAnotherMachine(std::string_view address);
// The sentence the account clients' settings give for an address they cannot use.
std::string accountAddressRefusal();

// An address that credentials go to, read like BlankIsDefaultText. Assigning a plain-http
// address to another machine is refused (`refusal`): the field and the store keep what they
// held, and the model shows the sentence.
template <typename T>
struct AccountAddressText : BlankIsDefaultText<T> {
  static std::optional<std::string> refusal(std::string_view value) {
    if (!isPlainHttpToAnotherMachine(text::trimmed(value))) return std::nullopt;
    return accountAddressRefusal();
  }
};

template <typename T>
struct HumanizerAddressText : BlankIsDefaultText<T> {
  static std::optional<std::string> refusal(std::string_view value) {
    if (!isPlainHttpToAnotherMachine(text::trimmed(value))) return std::nullopt;
    return std::string(HumanizerProvider::invalidEndpointMessage);
  }
};

template <typename T>
struct TrimmedText : TextRule<T> {
  template <typename L>
  static std::string load(const UserDefaults& store, const std::string& key, std::string_view, L, L) {
    auto raw = store.stringValue(key);
    return raw ? text::trimmed(*raw) : std::string();
  }
};

template <typename T>
struct PlainBool : Unranged<bool> {
  template <typename L>
  static bool load(const UserDefaults& store, const std::string& key, bool, L, L) {
    return store.plainBool(key);
  }
  static void write(UserDefaults& store, const std::string& key, bool value) { store.setBool(key, value); }
};

template <typename T>
struct ObjectBool : Unranged<bool> {
  template <typename L>
  static bool load(const UserDefaults& store, const std::string& key, bool fallback, L, L) {
    return store.boolValue(key).value_or(fallback);
  }
  static void write(UserDefaults& store, const std::string& key, bool value) { store.setBool(key, value); }
};

template <typename T>
struct ObjectInt {
  static int clamped(long long value, int, int lowest, int highest) {
    return static_cast<int>(std::clamp<long long>(value, lowest, highest));
  }
  static int load(const UserDefaults& store, const std::string& key, int fallback, int lowest, int highest) {
    if (auto stored = store.integerValue(key)) return clamped(*stored, fallback, lowest, highest);
    // A whole number stored as a double is still a whole number; 12.5 is not.
    if (auto number = store.doubleValue(key); number && std::isfinite(*number) && std::trunc(*number) == *number &&
                                              std::fabs(*number) < 9.2e18)
      return clamped(static_cast<long long>(*number), fallback, lowest, highest);
    return fallback;
  }
  static void write(UserDefaults& store, const std::string& key, int value) { store.setInteger(key, value); }
};

template <typename T>
struct ObjectDouble {
  // Not-a-number has no place in a range (and no JSON form): it counts as the default.
  static double clamped(double value, double fallback, double lowest, double highest) {
    return std::clamp(std::isnan(value) ? fallback : value, lowest, highest);
  }
  static double load(const UserDefaults& store, const std::string& key, double fallback, double lowest,
                     double highest) {
    return clamped(store.doubleValue(key).value_or(fallback), fallback, lowest, highest);
  }
  static void write(UserDefaults& store, const std::string& key, double value) { store.setDouble(key, value); }
};

}  // namespace kestro::preference
