#pragma once
// A throwaway home for tests of what the desktop opens: HOME and the XDG data and config folders
// point into it, the system's desktop entries and default applications are out of sight, the
// machine's browsers and other last resorts of xdg-open are shadowed by programs that refuse, no
// desktop environment is named and a display is, so xdg-open and gio take their generic paths and
// open only what this home says, whatever the machine has installed. The
// applications it gets are one recording script that appends what it was given, one run a line.
// The environment is restored and the home removed afterwards.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestro::testing {

class DesktopHome {
 public:
  DesktopHome();
  ~DesktopHome();
  DesktopHome(const DesktopHome&) = delete;
  DesktopHome& operator=(const DesktopHome&) = delete;

  // Whether xdg-open and gio are installed (without them nothing can be opened).
  static bool toolsPresent();

  const std::filesystem::path& path() const { return home_; }
  // A desktop entry `<id>.desktop` whose Exec runs the recording script with `arguments`
  // (field codes such as %u or %f included); `moreLines` go into the entry as they are.
  void addApplication(const std::string& id, const std::string& name, const std::string& arguments,
                      const std::string& moreLines = {});
  // Makes the entry `<id>.desktop` the default application of each MIME type.
  void setDefault(const std::vector<std::string>& mimeTypes, const std::string& id);
  // What the recording script was given, one run a line.
  std::string opened() const;

 private:
  void writeDefaults() const;

  std::filesystem::path home_;
  std::map<std::string, std::string> saved_;
  std::map<std::string, std::string> defaults_;
};

}  // namespace kestro::testing
