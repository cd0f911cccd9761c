/*
 * Remembers in the user defaults which topology keys failed and when, and reads both entries anew
 * on each call, so the object holds no copy that could go stale. Whether a mark still counts is
 * decided by AECTopologyVerdict from the list, the times and the current time.
 */
#include "app/voice/aec_topology_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/base/user_defaults.h"
#include "core/voice/aec_topology_verdict.h"

namespace kestro {

namespace {

// Skips items that are not strings and keeps the first of any duplicates, so ["a", "a", "b"] gives
// a and b. markGood relies on this: it erases a single entry.
std::vector<std::string> keys(const UserDefaults& defaults) {
  std::vector<std::string> out;
  if (auto array = defaults.arrayValue(AECTopologyStore::listKey))
    for (const auto& item : *array)
      if (item.is_string() && std::find(out.begin(), out.end(), item.get<std::string>()) == out.end())
        out.push_back(item.get<std::string>());
  return out;
}

std::map<std::string, double> times(const UserDefaults& defaults) {
  std::map<std::string, double> out;
  if (auto dict = defaults.dictionaryValue(AECTopologyStore::markedAtKey))
    for (const auto& [key, value] : dict->items())
      if (value.is_number()) out[key] = value.get<double>();
  return out;
}

double secondsSince1970(WallTime t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

}  // namespace

bool AECTopologyStore::isKnownBad(const std::string& key, WallTime now) const {
  return AECTopologyVerdict::isStillBad(keys(defaults_), times(defaults_), key, secondsSince1970(now));
}

void AECTopologyStore::markBad(const std::string& key, WallTime now) {
  auto list = keys(defaults_);
  if (std::find(list.begin(), list.end(), key) == list.end()) {
    list.push_back(key);
    defaults_.setArray(listKey, nlohmann::json(list));
  }
  // Done for a listed key too, so a repeated failure renews its time. A missing or unusable
  // dictionary starts empty; otherwise the other keys keep their times.
  nlohmann::json marked = defaults_.dictionaryValue(markedAtKey).value_or(nlohmann::json::object());
  if (!marked.is_object()) marked = nlohmann::json::object();
  marked[key] = secondsSince1970(now);
  defaults_.setDictionary(markedAtKey, marked);
}

void AECTopologyStore::markGood(const std::string& key) {
  auto list = keys(defaults_);
  auto it = std::find(list.begin(), list.end(), key);
  if (it == list.end()) return;
  list.erase(it);
  defaults_.setArray(listKey, nlohmann::json(list));
  if (auto marked = defaults_.dictionaryValue(markedAtKey); marked && marked->is_object() && marked->contains(key)) {
    marked->erase(key);
    defaults_.setDictionary(markedAtKey, *marked);
  }
}

}  // namespace kestro
