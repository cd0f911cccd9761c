#include "app/testing/desktop_home.h"

#include <QStandardPaths>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace kestro::testing {

namespace fs = std::filesystem;

namespace {
const char* const kVariables[] = {"HOME",          "XDG_DATA_HOME",       "XDG_CONFIG_HOME", "XDG_DATA_DIRS",
                                  "XDG_CONFIG_DIRS", "DISPLAY",             "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                  "BROWSER",         "PATH"};

// What xdg-open falls back to when no desktop entry takes an address or a file: the browsers of
// BROWSER, else the machine's (x-www-browser is whatever the alternatives system points it at,
// chromium on a freshly set-up machine), and for files run-mailcap and mimeopen. BROWSER names a
// program of this home that refuses, and the file openers are shadowed by it on the PATH, so only
// this home's entries ever open anything.
const char* const kRefusing = "refuse";
const char* const kFileOpeners[] = {"run-mailcap", "mimeopen"};
}

bool DesktopHome::toolsPresent() {
  return !QStandardPaths::findExecutable("xdg-open").isEmpty() && !QStandardPaths::findExecutable("gio").isEmpty();
}

DesktopHome::DesktopHome() {
  std::string pattern = (fs::temp_directory_path() / "kestro-desktop-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary home");
  home_ = pattern;
  fs::create_directories(home_ / ".local/share/applications");
  fs::create_directories(home_ / ".config");
  const fs::path script = home_ / "record.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" << (home_ / "opened.txt").string() << "\"\n";
  fs::permissions(script, fs::perms::owner_all);
  const fs::path refusing = home_ / "bin";
  fs::create_directories(refusing);
  for (const char* name : kFileOpeners) fs::create_symlink(kRefusing, refusing / name);
  std::ofstream(refusing / kRefusing) << "#!/bin/sh\nexit 1\n";
  fs::permissions(refusing / kRefusing, fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  for (const char* name : kVariables) {
    if (const char* value = std::getenv(name)) saved_[name] = value;
    ::unsetenv(name);
  }
  ::setenv("HOME", home_.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (home_ / "no-system-entries").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (home_ / "no-system-config").c_str(), 1);
  ::setenv("PATH", (refusing.string() + ":" + path).c_str(), 1);
  ::setenv("BROWSER", (refusing / kRefusing).c_str(), 1);
  ::setenv("DISPLAY", ":kestro-test", 1);
}

DesktopHome::~DesktopHome() {
  for (const char* name : kVariables) ::unsetenv(name);
  for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  std::error_code ignored;
  fs::remove_all(home_, ignored);
}

void DesktopHome::addApplication(const std::string& id, const std::string& name, const std::string& arguments,
                                 const std::string& moreLines) {
  std::ofstream(home_ / ".local/share/applications" / (id + ".desktop"))
      << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << (home_ / "record.sh").string() << " "
      << arguments << "\n"
      << moreLines;
}

void DesktopHome::setDefault(const std::vector<std::string>& mimeTypes, const std::string& id) {
  for (const std::string& type : mimeTypes) defaults_[type] = id + ".desktop";
  writeDefaults();
}

void DesktopHome::writeDefaults() const {
  std::ofstream list(home_ / ".config/mimeapps.list");
  list << "[Default Applications]\n";
  for (const auto& [type, entry] : defaults_) list << type << "=" << entry << "\n";
}

std::string DesktopHome::opened() const {
  std::ifstream in(home_ / "opened.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kestro::testing
