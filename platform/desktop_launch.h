#pragma once
// Handing things to the desktop the freedesktop way: xdg-open for addresses (the desktop's own
// opener: gio, kde-open, or xdg-open's own lookup in mimeapps.list), desktop entries for
// applications (launched with gio). Every argument is its own item, never a shell line.

#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <vector>

namespace kestro::platform {

// xdg-open with the address as its one argument. True on exit status 0. xdg-open waits for the
// application it started on desktops without an opener of their own: an application it handed the
// address to (its child, given the address) that still runs after five seconds counts as opened,
// and both are left running (stopping them would close what the user just opened). An xdg-open
// that has handed the address to nothing after 30 seconds of looking is stopped: not opened.
QCoro::Task<bool> xdgOpen(std::string url);

// The desktop entry ("*.desktop" in the applications folders of $XDG_DATA_HOME, then
// $XDG_DATA_DIRS) whose Name, or any localized Name, or file name without ".desktop", equals
// `name` with letter case ignored; hidden and NoDisplay entries count too, Hidden=true ones do
// not. Absent when none does.
std::optional<std::string> findDesktopEntry(const std::string& name);

// Launches the named application's desktop entry with `gio launch` (at most 30 seconds); the
// failure's sentence, or nothing.
QCoro::Task<std::optional<std::string>> launchApplication(std::string name);

}  // namespace kestro::platform
