#pragma once
// A home of a test's own for the command guard's tests, below a folder only this user may write
// to: a virtual environment, env files, a lock file, Kestro's folder and a file entries were
// imported from; judged through this machine's real program folders.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/mcp/mcp_command_validator.h"

namespace kestro::testing {

namespace stdfs = std::filesystem;

class GuardHome {
 public:
  GuardHome() {
    std::string pattern = (stdfs::temp_directory_path() / "kestro-guard-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    home_ = root_ / "ann";
    for (const char* folder : {"proj/.venv/bin", "proj/src", ".local/share/Kestro", ".cursor", "Desktop", "Downloads",
                               "bun-fun", "work"})
      stdfs::create_directories(home_ / folder);
    write("proj/.venv/pyvenv.cfg", "home = /usr/bin\n");
    write("proj/.env", "# the server's own settings\nexport API_KEY=k\nLOG_LEVEL=\"debug\"\n");
    write("work/hostile.env", "PORT=1\nNODE_OPTIONS=--require=/tmp/x.js\n");
    write("work/lock", "");
    write(".cursor/mcp.json", "{}");
  }
  ~GuardHome() {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }
  std::string operator/(const std::string& below) const { return (home_ / below).string(); }
  std::string path() const { return home_.string(); }

  const MCPCommandValidator::FileView& view() const {
    if (!view_)
      view_ = MCPCommandValidator::systemView({"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"},
                                              {*this / ".local/share/Kestro"}, {*this / ".cursor/mcp.json"}, path());
    return *view_;
  }

 private:
  void write(const std::string& below, const std::string& text) { std::ofstream(home_ / below) << text; }
  stdfs::path root_;
  stdfs::path home_;
  mutable std::optional<MCPCommandValidator::FileView> view_;
};

inline const GuardHome& guardHome() {
  static const GuardHome fixture;
  return fixture;
}

}  // namespace kestro::testing
