#include "app/testing/fake_program.h"
#include "core/fs/atomic_file.h"

#include <sys/stat.h>

#include <fstream>

namespace kestro::testing {

QString FakePrograms::write(const std::string& name, const std::string& body) const {
  const std::filesystem::path path = folder_ / name;
  // Written aside and renamed into place: a reader that polls for the record must never find it
  // created by the shell's redirection but not yet written.
  const std::string record = (folder_ / "recorded-arguments").string();
  std::ofstream(path) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << record << ".$$' && /bin/mv -f '" << record << ".$$' '"
                      << record << "'\n"
                      << body << "\n";
  ::chmod(path.c_str(), 0755);
  return QString::fromStdString(path.string());
}

QString FakePrograms::missing(const std::string& name) const {
  return QString::fromStdString((folder_ / "missing" / name).string());
}

bool FakePrograms::ran() const { return std::filesystem::exists(folder_ / "recorded-arguments"); }

std::vector<std::string> FakePrograms::recordedArguments() const {
  std::vector<std::string> arguments;
  std::string item;
  for (char c : fs::readFile(folder_ / "recorded-arguments").value_or("")) {
    if (c == '\0') {
      arguments.push_back(std::move(item));
      item.clear();
    } else {
      item += c;
    }
  }
  return arguments;
}

void FakePrograms::forget() const {
  std::error_code ignored;
  std::filesystem::remove(folder_ / "recorded-arguments", ignored);
}

std::string FakePrograms::savePidLine() const { return "echo $$ > '" + (folder_ / "saved-pid").string() + "'"; }

bool FakePrograms::savedProcessGone() const {
  pid_t pid = 0;
  std::ifstream(folder_ / "saved-pid") >> pid;
  if (pid <= 0) return false;
  // A zombie about to be reaped counts as gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string id, comm, state;
  stat >> id >> comm >> state;
  return !stat || state == "Z";
}

}  // namespace kestro::testing
