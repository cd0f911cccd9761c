/*
 * Keeps typed preferences in one JSON file, where each key maps to an object holding a "type" tag
 * and a "value". Reads look in the stored entries first and then in the registered defaults, and
 * answer nullopt when the tag does not fit the question. Writes change the stored entries and save
 * the whole file under mutex_, then tell the observers once the lock is released. The constructor
 * loads the file and settles whether later saves may touch the disk.
 */
#include "app/base/user_defaults.h"

#include <nlohmann/json.hpp>


#include "core/encoding/base64.h"
#include "core/fs/atomic_file.h"
#include "core/json/json.h"
#include "core/fs/store_file.h"
#include "core/shell/support_folder.h"
#include "core/text/text.h"

namespace kestro {

namespace {

using Json = nlohmann::json;

// These names are the tags in the file. Renaming one makes entryIsValid() reject entries saved
// under the old name.
const char* kindName(UserDefaults::Kind kind) {
  switch (kind) {
    case UserDefaults::Kind::Bool: return "bool";
    case UserDefaults::Kind::Integer: return "integer";
    case UserDefaults::Kind::Double: return "double";
    case UserDefaults::Kind::String: return "string";
    case UserDefaults::Kind::Array: return "array";
    case UserDefaults::Kind::Dictionary: return "dictionary";
    case UserDefaults::Kind::Data: return "data";
  }
  return "";
}

// Searches by way of kindName(), so the two cannot disagree. A new Kind must also join this list,
// or its entries would be written but refused at the next load.
std::optional<UserDefaults::Kind> kindFromName(const std::string& name) {
  for (auto k : {UserDefaults::Kind::Bool, UserDefaults::Kind::Integer, UserDefaults::Kind::Double,
                 UserDefaults::Kind::String, UserDefaults::Kind::Array, UserDefaults::Kind::Dictionary,
                 UserDefaults::Kind::Data})
    if (name == kindName(k)) return k;
  return std::nullopt;
}

// An entry is valid only when its value has the JSON shape its tag promises.
bool entryIsValid(const Json& entry) {
  if (!entry.is_object() || !entry.contains("type") || !entry.contains("value") || !entry["type"].is_string())
    return false;
  auto kind = kindFromName(entry["type"].get<std::string>());
  if (!kind) return false;
  const Json& v = entry["value"];
  switch (*kind) {
    case UserDefaults::Kind::Bool: return v.is_boolean();
    case UserDefaults::Kind::Integer: return v.is_number_integer();
    // Wider than the integer case: a "double" entry holding 3 is accepted, while an "integer"
    // entry holding 3.5 is not.
    case UserDefaults::Kind::Double: return v.is_number();
    case UserDefaults::Kind::String: return v.is_string();
    case UserDefaults::Kind::Array: return v.is_array();
    case UserDefaults::Kind::Dictionary: return v.is_object();
    case UserDefaults::Kind::Data: return v.is_string() && encoding::base64Decode(v.get<std::string>());
  }
  return false;
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), store_(std::make_unique<Json>(Json::object())),
      registered_(std::make_unique<Json>(Json::object())) {
  // Never silently overwrite what we cannot read: an odd, unreadable or damaged file is kept for
  // the user under another name and the store starts afresh; what cannot even be moved is left
  // alone and the store runs on defaults in memory.
  fs::StoreLoad load = fs::loadStoreFile(file_, "preferences");
  quarantined_ = load.movedTo;
  writable_ = load.writable;
  // With no content to read, the store stays empty, and writable_ keeps what the loader decided.
  if (load.status != fs::StoreLoad::Status::content) return;
  auto parsed = kestro::json::parseObject(load.bytes);
  if (!parsed) {
    quarantined_ = fs::setAsideDamaged(file_, "preferences", "the file is not a JSON object");
    writable_ = quarantined_.has_value();
    return;
  }
  // Entries are judged one by one, so a bad one costs only itself and its key falls back to any
  // registered default. The readers index "type" and "value" unchecked and rely on this filter.
  for (auto& [key, entry] : parsed->items())
    if (entryIsValid(entry)) (*store_)[key] = entry;
}

UserDefaults::~UserDefaults() = default;

std::filesystem::path UserDefaults::standardPath() { return configFolder() / "defaults.json"; }

UserDefaults& UserDefaults::standard() {
  // Allocated once and never deleted, so it stays usable while static objects are being destroyed
  // at exit.
  static UserDefaults* defaults = new UserDefaults(standardPath());
  return *defaults;
}

std::optional<std::filesystem::path> UserDefaults::quarantinedFile() const {
  std::lock_guard lock(mutex_);
  return quarantined_;
}

// Looks at stored entries only: a key with just a registered default answers false here, although
// kind() and the typed readers find it.
bool UserDefaults::contains(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return store_->contains(key);
}

std::optional<UserDefaults::Kind> UserDefaults::kind(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const Json* entry = entryLocked(key);
  if (!entry) return std::nullopt;
  return kindFromName((*entry)["type"].get<std::string>());
}

// The caller must hold mutex_ and finish with the pointer before releasing it, since it points
// into the live JSON. A stored entry hides the default even when their types differ: a stored
// string over a registered bool makes boolValue() answer nullopt, not the default.
const Json* UserDefaults::entryLocked(const std::string& key) const {
  if (auto it = store_->find(key); it != store_->end()) return &*it;
  if (auto it = registered_->find(key); it != registered_->end()) return &*it;
  return nullptr;
}

namespace {
// Compares the tag before converting, so get<T>() only meets a value whose shape suits T. The
// result is a copy that outlives the lock.
template <typename T>
std::optional<T> typed(const Json* entry, std::initializer_list<const char*> types) {
  if (!entry) return std::nullopt;
  const auto& type = (*entry)["type"].get_ref<const std::string&>();
  for (const char* t : types)
    if (type == t) return (*entry)["value"].get<T>();
  return std::nullopt;
}

}  // namespace

std::optional<bool> UserDefaults::boolValue(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return typed<bool>(entryLocked(key), {"bool"});
}
std::optional<std::int64_t> UserDefaults::integerValue(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return typed<std::int64_t>(entryLocked(key), {"integer"});
}
std::optional<double> UserDefaults::doubleValue(const std::string& key) const {
  std::lock_guard lock(mutex_);
  // Integers widen to double, so a key set with setInteger(3) reads as 3.0. integerValue() does
  // not accept a double in return.
  return typed<double>(entryLocked(key), {"double", "integer"});
}
std::optional<std::string> UserDefaults::stringValue(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return typed<std::string>(entryLocked(key), {"string"});
}
std::optional<Json> UserDefaults::arrayValue(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return typed<Json>(entryLocked(key), {"array"});
}
std::optional<Json> UserDefaults::dictionaryValue(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return typed<Json>(entryLocked(key), {"dictionary"});
}

// Looser than boolValue(): a number is true unless it is zero (0.5 is true), and a string is left
// to text::plainBool(). A missing key, array, dictionary or data entry is false.
bool UserDefaults::plainBool(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const Json* entry = entryLocked(key);
  if (!entry) return false;
  const auto& type = (*entry)["type"].get_ref<const std::string&>();
  const Json& value = (*entry)["value"];
  if (type == "bool") return value.get<bool>();
  if (type == "integer" || type == "double") return value.get<double>() != 0;
  if (type == "string") return text::plainBool(value.get<std::string>());
  return false;
}

// JSON strings cannot carry arbitrary bytes, so data is held as base64 text and decoded on each
// read.
std::optional<std::string> UserDefaults::dataValue(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto encoded = typed<std::string>(entryLocked(key), {"data"});
  if (!encoded) return std::nullopt;
  return encoding::base64Decode(*encoded);
}

std::vector<std::string> UserDefaults::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // Registered defaults are not listed.
  for (auto& [key, entry] : store_->items()) out.push_back(key);
  return out;
}

// The new value takes effect in memory even when saving fails; false means only that it did not
// reach the disk. Observers are told either way, also when the value is unchanged.
bool UserDefaults::set(const std::string& key, Kind kind, Json value) {
  bool saved;
  {
    std::lock_guard lock(mutex_);
    (*store_)[key] = Json{{"type", kindName(kind)}, {"value", std::move(value)}};
    saved = saveLocked();
  }
  // Called after mutex_ is released, so an observer can read or change this store from its
  // callback.
  notify(key);
  return saved;
}

bool UserDefaults::setBool(const std::string& key, bool value) { return set(key, Kind::Bool, value); }
bool UserDefaults::setInteger(const std::string& key, std::int64_t value) { return set(key, Kind::Integer, value); }
bool UserDefaults::setDouble(const std::string& key, double value) { return set(key, Kind::Double, value); }
bool UserDefaults::setString(const std::string& key, const std::string& value) { return set(key, Kind::String, value); }
bool UserDefaults::setArray(const std::string& key, const Json& value) {
  // Another JSON shape becomes an empty array, because a tag that contradicts its value would be
  // dropped at the next load.
  return set(key, Kind::Array, value.is_array() ? value : Json::array());
}
bool UserDefaults::setDictionary(const std::string& key, const Json& value) {
  return set(key, Kind::Dictionary, value.is_object() ? value : Json::object());
}
bool UserDefaults::setData(const std::string& key, const std::string& bytes) {
  return set(key, Kind::Data, encoding::base64Encode(bytes));
}

bool UserDefaults::remove(const std::string& key) {
  bool saved;
  {
    std::lock_guard lock(mutex_);
    // Removing a key that is not stored counts as success, with no save and no notification. A
    // registered default is untouched and shows through again once the stored entry is gone.
    if (store_->erase(key) == 0) return true;
    saved = saveLocked();
  }
  notify(key);
  return saved;
}

// Defaults live in memory only: nothing is saved or announced, and they must be registered again
// in each process.
void UserDefaults::registerValue(const std::string& key, Kind kind, Json value) {
  std::lock_guard lock(mutex_);
  (*registered_)[key] = Json{{"type", kindName(kind)}, {"value", std::move(value)}};
}

void UserDefaults::registerBool(const std::string& key, bool value) { registerValue(key, Kind::Bool, value); }
void UserDefaults::registerInteger(const std::string& key, std::int64_t value) {
  registerValue(key, Kind::Integer, value);
}
void UserDefaults::registerDouble(const std::string& key, double value) { registerValue(key, Kind::Double, value); }
void UserDefaults::registerString(const std::string& key, const std::string& value) {
  registerValue(key, Kind::String, value);
}

int UserDefaults::addObserver(Observer observer) {
  std::lock_guard lock(observersMutex_);
  const int id = nextObserverId_++;
  // Held by shared_ptr so that notify() can keep an observer alive while calling it, even if it is
  // removed meanwhile.
  observers_[id] = std::make_shared<Observer>(std::move(observer));
  return id;
}

void UserDefaults::removeObserver(int id) {
  std::lock_guard lock(observersMutex_);
  observers_.erase(id);
}

// Runs the observers on the thread that made the change. The list is copied first and called
// without observersMutex_, so a callback may add or remove observers; one removed during a round
// can still get that round's call.
void UserDefaults::notify(const std::string& key) {
  std::vector<std::shared_ptr<Observer>> toCall;
  {
    std::lock_guard lock(observersMutex_);
    if (observers_.empty()) return;
    for (auto& [id, observer] : observers_) toCall.push_back(observer);
  }
  for (auto& observer : toCall) (*observer)(key);
}

// The caller must hold mutex_. Every save rewrites the whole store. Invalid UTF-8 in a string is
// replaced in the output instead of making dump() throw. writeAtomically() answers something that
// tests true on failure, hence the negation.
bool UserDefaults::saveLocked() {
  if (!writable_) return false;
  // Doubles are tagged, so the number text needs no special form here; a plain dump keeps
  // 3.0 as "3.0" and reads back as a double.
  return !fs::writeAtomically(file_, store_->dump(2, ' ', false, Json::error_handler_t::replace) + "\n",
                              fs::FileMode::Private);
}

}  // namespace kestro
