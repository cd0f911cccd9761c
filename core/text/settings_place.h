#pragma once
// Where the user opens Kestro's Settings on this desktop, for the sentences that send them
// there (a sign-in that expired, a key to paste, apps to connect). Those sentences are made far
// from the shell, on any thread; the shell sets the place once the desktop has said whether a
// tray holds Kestro's icon, and again if that changes.

#include <string>

namespace kestro {

struct SettingsPlace {
  // A tray shows Kestro's icon, whose menu opens Settings.
  bool trayIcon = true;
  // What opens Settings where no tray does: the program's own command.
  std::string command = "kestro --settings";
  friend bool operator==(const SettingsPlace&, const SettingsPlace&) = default;
};

SettingsPlace settingsPlace();
void setSettingsPlace(SettingsPlace place);

// The words in brackets after "Open Settings": "Kestro’s tray icon", or "run kestro --settings".
std::string settingsPlaceWords();

}  // namespace kestro
