/*
 * Keeps one process-wide SettingsPlace behind a mutex; the wording is built from a copy, after the
 * lock is released.
 */
#include "core/text/settings_place.h"

#include <mutex>

namespace kestro {
namespace {

std::mutex& guard() {
  static std::mutex mutex;
  return mutex;
}

SettingsPlace& current() {
  static SettingsPlace place;
  return place;
}

}  // namespace

SettingsPlace settingsPlace() {
  // The copy returned is made before this lock is released.
  std::lock_guard lock(guard());
  return current();
}

void setSettingsPlace(SettingsPlace place) {
  std::lock_guard lock(guard());
  current() = std::move(place);
}

std::string settingsPlaceWords() {
  const SettingsPlace place = settingsPlace();
  return place.trayIcon ? "Kestro\u2019s tray icon" : "run " + place.command;
}

}  // namespace kestro
