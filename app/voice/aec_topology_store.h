#pragma once
// The input topologies on which an echo-cancelled microphone start failed, kept in the user
// defaults: "Kestro.aecZombieTopologies" (the keys, used as a set) and
// "Kestro.aecZombieTopologyMarkedAt" (key → seconds since 1970 of the last failure). A mark
// holds for a day (core/voice aec_topology_verdict.h); a success removes it. The lists are read
// and written whole on each call: two racing calls may lose one update, which costs one more
// echo-cancellation attempt at most.

#include <string>

#include "app/base/clock.h"

namespace kestro {

class UserDefaults;

class AECTopologyStore {
 public:
  static constexpr const char* listKey = "Kestro.aecZombieTopologies";
  static constexpr const char* markedAtKey = "Kestro.aecZombieTopologyMarkedAt";

  explicit AECTopologyStore(UserDefaults& defaults) : defaults_(defaults) {}

  // Echo cancellation is still to be skipped on `key`.
  bool isKnownBad(const std::string& key, WallTime now) const;
  // Adds the key once and records when it failed (again).
  void markBad(const std::string& key, WallTime now);
  // Removes the key and its time; writes nothing when it is not listed.
  void markGood(const std::string& key);

 private:
  UserDefaults& defaults_;
};

}  // namespace kestro
