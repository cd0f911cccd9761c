// Launch at login through the XDG autostart specification: a desktop entry in the user's
// autostart folder that the session starts when the user logs in; and the entry of the
// application menu beside it.

#include <cstdlib>
#include <system_error>

#include "core/fs/atomic_file.h"
#include "core/shell/command_line.h"
#include "core/shell/resources_folder.h"
#include "core/shell/support_folder.h"
#include "platform/login_item.h"

namespace kestro::platform {

namespace {

// One argument of an Exec key: quoted, with the characters the specification reserves inside
// quotes escaped, then the general escapes of a string value, and "%" doubled (field codes).
std::string execArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += "\\\\";
    else if (c == '%') value += "%%";
    else value += c;
  }
  return value;
}

// The value of `key` in the [Desktop Entry] group, or nothing.
std::optional<std::string> entryValue(const std::string& text, std::string_view key) {
  bool inEntry = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry || line.size() <= key.size() || line.substr(0, key.size()) != key) continue;
    std::string_view rest = line.substr(key.size());
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') continue;
    rest.remove_prefix(1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    return std::string(rest);
  }
  return std::nullopt;
}

// A path that a desktop entry can hold on one line.
bool fitsAnEntry(const std::filesystem::path& path) {
  return !path.empty() && path.string().find_first_of("\n\r") == std::string::npos;
}

class AutostartLoginItem final : public LoginItemService {
 public:
  AutostartLoginItem(std::filesystem::path entry, std::filesystem::path executable, std::filesystem::path launcher,
                     std::filesystem::path icon)
      : entry_(std::move(entry)), executable_(std::move(executable)), launcher_(std::move(launcher)),
        icon_(std::move(icon)) {}

  LoginItemStatus status() const override {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(entry_, ec))) return LoginItemStatus::notRegistered;
    const std::optional<std::string> text = fs::readFile(entry_);
    if (!text) return LoginItemStatus::notFound;
    // Switched off by the user in the desktop's start-up settings: theirs to turn on again.
    if (entryValue(*text, "Hidden") == "true" || entryValue(*text, "X-GNOME-Autostart-enabled") == "false")
      return LoginItemStatus::notFound;
    return LoginItemStatus::enabled;
  }

  std::optional<std::string> registerItem() override {
    if (!fitsAnEntry(executable_)) return std::string("Kestro couldn't find its own program to start at login.");
    if (auto error = fs::writeAtomically(entry_, autostartEntryText(executable_), fs::FileMode::Default))
      return "Kestro couldn't write " + entry_.string() + ": " + error->message;
    return std::nullopt;
  }

  std::optional<std::string> unregisterItem() override {
    std::error_code ec;
    std::filesystem::remove(entry_, ec);
    if (ec) return "Kestro couldn't remove " + entry_.string() + ": " + ec.message();
    return std::nullopt;
  }

  std::optional<std::string> installLauncher() override {
    if (launcher_.empty()) return std::nullopt;
    if (!fitsAnEntry(executable_)) return std::string("Kestro couldn't find its own program for the application menu.");
    std::error_code ec;
    const std::filesystem::path icon = fitsAnEntry(icon_) && std::filesystem::is_regular_file(icon_, ec) ? icon_ : "";
    const std::string text = launcherEntryText(executable_, icon);
    if (fs::readFile(launcher_) == text) return std::nullopt;
    if (auto error = fs::writeAtomically(launcher_, text, fs::FileMode::Default))
      return "Kestro couldn't write " + launcher_.string() + ": " + error->message;
    return std::nullopt;
  }

 private:
  std::filesystem::path entry_;
  std::filesystem::path executable_;
  std::filesystem::path launcher_;
  std::filesystem::path icon_;
};

}  // namespace

std::string autostartEntryText(const std::filesystem::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Kestro\n"
         "Comment=Voice-first desktop assistant\n"
         "Exec=" +
         execArgument(executable.string()) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string launcherEntryText(const std::filesystem::path& executable, const std::filesystem::path& icon) {
  const std::string program = execArgument(executable.string());
  struct Action {
    LaunchRequest request;
    const char* name;
  };
  const Action actions[] = {{LaunchRequest::talk, "Talk to Kestro"},
                            {LaunchRequest::type, "Type to Kestro"},
                            {LaunchRequest::settings, "Kestro Settings"}};
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Kestro\n"
      "GenericName=Voice assistant\n"
      "Comment=Voice-first desktop assistant\n"
      "Exec=" + program + "\n";
  if (!icon.empty()) text += "Icon=" + icon.string() + "\n";
  text += "Terminal=false\nCategories=Utility;\nActions=";
  for (const Action& action : actions) text += std::string(actionName(action.request)) + ";";
  text += "\n";
  for (const Action& action : actions) {
    text += "\n[Desktop Action " + std::string(actionName(action.request)) + "]\n";
    text += "Name=" + std::string(action.name) + "\n";
    text += "Exec=" + program + " " + std::string(optionOf(action.request)) + "\n";
  }
  return text;
}

std::unique_ptr<LoginItemService> makeAutostartLoginItem(std::filesystem::path entry, std::filesystem::path executable,
                                                         std::filesystem::path launcher, std::filesystem::path icon) {
  return std::make_unique<AutostartLoginItem>(std::move(entry), std::move(executable), std::move(launcher),
                                              std::move(icon));
}

std::unique_ptr<LoginItemService> makeSystemLoginItem() {
  std::filesystem::path config;
  std::filesystem::path data;
  const std::optional<std::filesystem::path> home = homeFolder();
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else if (home) {
    config = *home / ".config";
  }
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    data = xdg;
  } else if (home) {
    data = *home / ".local" / "share";
  }
  std::error_code ec;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) executable.clear();
  const std::filesystem::path entry =
      config.empty() ? std::filesystem::path(noHomeFolder) / "com.kestro.app.desktop"
                     : config / "autostart" / "com.kestro.app.desktop";
  const std::filesystem::path launcher = data.empty() ? std::filesystem::path() : data / "applications" / "com.kestro.app.desktop";
  return makeAutostartLoginItem(entry, executable, launcher, resourcesFolder() / "KestroMark.png");
}

}  // namespace kestro::platform
