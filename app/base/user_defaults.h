#pragma once
// Typed preference store: the Linux home of "user defaults". One JSON file, keys verbatim, each
// value tagged with its type so that a whole-number double stays a double and data stays data.
// Every change is written at once through the atomic writer. A damaged, unreadable or odd file
// (a FIFO, a folder) is moved aside, reported on stderr, and the store starts empty; one that
// cannot even be moved is left alone and changes stay in memory. Safe to use from any thread.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class UserDefaults {
 public:
  enum class Kind { Bool, Integer, Double, String, Array, Dictionary, Data };

  explicit UserDefaults(std::filesystem::path file);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // "defaults.json" in the configuration folder: $KESTRO_HOME/defaults.json when KESTRO_HOME is
  // set, otherwise $XDG_CONFIG_HOME/Kestro/defaults.json (~/.config/Kestro/defaults.json).
  static std::filesystem::path standardPath();
  // The process-wide store on standardPath(), created on first use.
  static UserDefaults& standard();

  const std::filesystem::path& path() const { return file_; }
  // Where a damaged file was moved at load, if it was.
  std::optional<std::filesystem::path> quarantinedFile() const;

  bool contains(const std::string& key) const;
  std::optional<Kind> kind(const std::string& key) const;

  // Typed reads answer nothing when the key is missing or holds another type. An integer is
  // also readable as a double (never the reverse).
  std::optional<bool> boolValue(const std::string& key) const;
  std::optional<std::int64_t> integerValue(const std::string& key) const;
  std::optional<double> doubleValue(const std::string& key) const;
  std::optional<std::string> stringValue(const std::string& key) const;
  std::optional<nlohmann::json> arrayValue(const std::string& key) const;
  std::optional<nlohmann::json> dictionaryValue(const std::string& key) const;
  std::optional<std::string> dataValue(const std::string& key) const;
  std::vector<std::string> keys() const;

  // Writes answer false when the file could not be written (the value is kept in memory).
  bool setBool(const std::string& key, bool value);
  bool setInteger(const std::string& key, std::int64_t value);
  bool setDouble(const std::string& key, double value);
  bool setString(const std::string& key, const std::string& value);
  bool setArray(const std::string& key, const nlohmann::json& value);
  bool setDictionary(const std::string& key, const nlohmann::json& value);
  bool setData(const std::string& key, const std::string& bytes);
  bool remove(const std::string& key);

  // Registered defaults: values that typed reads (and `kind`) answer while nothing is stored
  // under the key. They live in memory only and are never written; `contains` and `keys` see
  // stored values only, and a stored value always wins.
  void registerBool(const std::string& key, bool value);
  void registerInteger(const std::string& key, std::int64_t value);
  void registerDouble(const std::string& key, double value);
  void registerString(const std::string& key, const std::string& value);

  // The ordinary boolean reading, false when absent: a boolean as it is, a number when it is
  // not zero, a string when its first significant character (after white space, a sign and
  // leading zeros) is one of "YyTt" or a digit 1-9; anything else is false.
  bool plainBool(const std::string& key) const;

  // Observers are called with the key after every set and every remove that removed something,
  // on the writer's thread and outside the store's lock (they may read the store).
  using Observer = std::function<void(const std::string& key)>;
  int addObserver(Observer observer);
  void removeObserver(int id);

 private:
  bool set(const std::string& key, Kind kind, nlohmann::json value);
  bool saveLocked();
  void registerValue(const std::string& key, Kind kind, nlohmann::json value);
  const nlohmann::json* entryLocked(const std::string& key) const;
  void notify(const std::string& key);

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::unique_ptr<nlohmann::json> store_;  // key -> {"type": ..., "value": ...}
  std::optional<std::filesystem::path> quarantined_;
  // False when a file the store could neither read nor move aside sits at the path.
  bool writable_ = true;
  std::unique_ptr<nlohmann::json> registered_;  // same entry shape as store_, never written
  std::mutex observersMutex_;
  std::map<int, std::shared_ptr<Observer>> observers_;
  int nextObserverId_ = 1;
};

}  // namespace kestro
