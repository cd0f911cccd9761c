#include "core/threads/sandbox_layout.h"

#include <charconv>
#include <iterator>

#include "core/text/text.h"
#include "core/tools/private_files.h"
#include "core/tools/tool_output_budget.h"

namespace kestro::SandboxLayout {

const std::vector<std::string>& deniedHomePaths() { return PrivateFiles::homeEntries(); }

const std::vector<std::string>& systemFolders() {
  static const std::vector<std::string> folders{"/usr", "/bin",   "/sbin",   "/lib", "/lib32",
                                                "/lib64", "/libx32", "/etc", "/opt"};
  return folders;
}

const std::vector<std::string>& procReadOnly() {
  static const std::vector<std::string> parts{"/proc/sys", "/proc/sysrq-trigger", "/proc/irq", "/proc/bus"};
  return parts;
}

const std::vector<std::string>& procHidden() {
  static const std::vector<std::string> files{"/proc/keys", "/proc/key-users"};
  return files;
}

namespace {

bool isInside(std::string_view path, std::string_view folder) {
  return path == folder || text::startsWith(path, std::string(folder) + "/");
}

// The staged stand-ins of the places a root-run command is shown (see the launcher), in the
// order they are bound: the read-only places, then the project.
std::string staged(std::size_t index) { return std::string(stagingFolder) + "/" + std::to_string(index); }

std::string sizeOf(std::uint64_t bytes) { return std::to_string(bytes); }

// Whether the home is shown as an empty folder of its own (a project that is the home folder or
// holds it is shown as it is).
bool showsEmptyHome(const Layout& layout) {
  return !layout.homeDir.empty() && layout.homeDir != "/" &&
         (layout.projectDir.empty() || !isInside(layout.homeDir, layout.projectDir));
}

// A git configuration value, quoted: backslashes and quotes escaped, line breaks and other
// control characters (which end a value) dropped.
std::string quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
    out += c;
  }
  return out + "\"";
}

// Whether a line of an /etc/passwd or /etc/group file has `id` for its number (the third field).
bool hasEntry(std::string_view file, unsigned id) {
  const std::string number = std::to_string(id);
  for (const std::string& line : text::split(file, '\n')) {
    const std::vector<std::string> fields = text::split(line, ':', true);
    if (fields.size() > 2 && fields[2] == number) return true;
  }
  return false;
}

std::optional<std::uint64_t> wholeNumber(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

std::string withLine(std::string_view file, const std::string& line) {
  std::string out(file);
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out + line + "\n";
}

}  // namespace

std::vector<std::string> bubblewrapArguments(const Layout& layout, const std::vector<std::string>& argv) {
  std::vector<std::string> args;
  for (const SystemEntry& entry : layout.system) {
    if (entry.linkTarget.empty()) args.insert(args.end(), {"--ro-bind", entry.path, entry.path});
    else args.insert(args.end(), {"--symlink", entry.linkTarget, entry.path});
  }
  // The root-run command's own name, over the system's files (which it still reads).
  if (layout.identity && !layout.passwd.empty())
    args.insert(args.end(), {"--ro-bind-data", std::to_string(passwdDescriptor), "/etc/passwd"});
  if (layout.identity && !layout.group.empty())
    args.insert(args.end(), {"--ro-bind-data", std::to_string(groupDescriptor), "/etc/group"});
  // Its own name and machine: nothing that tells which computer this is, nor one run from another.
  if (!layout.hostnameFile.empty())
    args.insert(args.end(), {"--ro-bind-data", std::to_string(hostnameDescriptor), layout.hostnameFile});
  if (!layout.machineIdFile.empty())
    args.insert(args.end(), {"--ro-bind-data", std::to_string(machineIdDescriptor), layout.machineIdFile});
  // A /dev of its own (read-only once made: its tmpfs would hold whatever was written there),
  // with a bounded /dev/shm; the parts of /proc that reach beyond the sandbox read-only (bound
  // from the host's /proc, whose sysctl files answer for the namespaces of the process that opens
  // them, the command's own); a bounded /tmp.
  args.insert(args.end(), {"--dev", "/dev", "--size", sizeOf(sharedMemoryBytes), "--tmpfs", "/dev/shm", "--proc", "/proc"});
  for (const std::string& part : procReadOnly()) args.insert(args.end(), {"--ro-bind-try", part, part});
  for (const std::string& file : layout.hiddenProcFiles) args.insert(args.end(), {"--ro-bind", "/dev/null", file});
  args.insert(args.end(), {"--size", sizeOf(scratchBytes), "--tmpfs", "/tmp"});
  const bool home = showsEmptyHome(layout);
  if (home) {
    args.insert(args.end(), {"--size", sizeOf(homeBytes), "--tmpfs", layout.homeDir});
    // git's identity for the commits a command makes, and nothing else of git's configuration
    // (which may carry tokens: credentials in a url's insteadOf, http.extraHeader, smtpPass).
    if (!layout.gitConfig.empty())
      args.insert(args.end(), {"--ro-bind-data", std::to_string(gitConfigDescriptor), layout.homeDir + "/.gitconfig"});
  }
  std::size_t stagedCount = 0;
  for (const std::string& path : layout.readOnly)
    args.insert(args.end(), {"--ro-bind-try", layout.identity ? staged(stagedCount++) : path, path});
  if (layout.network && !layout.resolvConf.empty())
    args.insert(args.end(), {"--ro-bind-data", std::to_string(resolverDescriptor), layout.resolvConf});
  if (!layout.projectDir.empty())
    args.insert(args.end(), {"--bind", layout.identity ? staged(stagedCount++) : layout.projectDir, layout.projectDir});
  args.insert(args.end(), {"--remount-ro", "/dev", "--remount-ro", "/"});
  // A user namespace always, also for root (whose command the launcher has made a user of its
  // own: with the host's uid 0 it would own root's files and sysctls, capabilities or not), and
  // none further inside. The command is its process namespace's first process: bubblewrap's own
  // would otherwise be there, of the same user, for the command to write into its memory
  // (/proc/1/mem) or take its descriptors. (The kernel ends every process of the namespace with
  // it, as bubblewrap's would.)
  args.insert(args.end(), {"--unshare-user", "--disable-userns", "--unshare-pid", "--as-pid-1", "--unshare-ipc"});
  // With the network, the launcher's namespace, which slirp4netns connects.
  if (!layout.network) args.push_back("--unshare-net");
  args.insert(args.end(), {"--unshare-uts", "--hostname", hostName, "--unshare-cgroup-try", "--die-with-parent",
                           "--new-session", "--cap-drop", "ALL"});
  for (const std::string& name : layout.launcherVariables) args.insert(args.end(), {"--unsetenv", name});
  const std::string workingFolder = layout.projectDir.empty() ? "/" : layout.projectDir;
  args.insert(args.end(), {"--chdir", workingFolder, "--"});
  if (layout.network) {
    // Until the network is up; a launcher that gave up closes the descriptor unwritten.
    const std::string ready = std::to_string(networkReadyDescriptor);
    args.insert(args.end(), {"/bin/sh", "-c",
                             "read -r up <&" + ready + " || exit " + std::to_string(setupFailedStatus) + "; exec " +
                                 ready + "<&- \"$@\"",
                             sandboxUserName});
  }
  args.insert(args.end(), {"/usr/bin/env", "-u", "PWD", "--"});
  args.insert(args.end(), argv.begin(), argv.end());
  return args;
}

std::vector<std::string> scopeArguments(bool userManager) {
  std::vector<std::string> args;
  if (userManager) args.push_back("--user");
  args.insert(args.end(), {"--scope", "--quiet", "--collect", std::string("--property=MemoryMax=") + memoryMax,
                           "--property=TasksMax=" + std::to_string(tasksMax), "--"});
  return args;
}

Command command(const Layout& layout, const std::vector<std::string>& argv, const Tools& tools) {
  Command command;
  std::vector<std::string>& args = command.arguments;
  if (!tools.systemdRun.empty()) {
    command.executable = tools.systemdRun;
    args = scopeArguments(tools.userManager);
    args.push_back(tools.launcher);
  } else {
    command.executable = tools.launcher;
  }
  args.insert(args.end(), {"--parent", std::to_string(layout.parent)});
  if (tools.systemdRun.empty()) args.insert(args.end(), {"--tasks", std::to_string(tasksMax)});
  if (layout.identity) {
    args.insert(args.end(), {"--as", std::to_string(*layout.identity), "--staging", stagingFolder});
    for (const std::string& path : layout.readOnly) args.insert(args.end(), {"--stage", path});
    if (!layout.projectDir.empty()) args.insert(args.end(), {"--stage", layout.projectDir});
  }
  if (layout.network) args.insert(args.end(), {"--slirp4netns", tools.slirp4netns});
  args.insert(args.end(), {"--", tools.bubblewrap});
  std::vector<std::string> bubblewrap = bubblewrapArguments(layout, argv);
  args.insert(args.end(), std::make_move_iterator(bubblewrap.begin()), std::make_move_iterator(bubblewrap.end()));

  if (layout.network && !layout.resolvConf.empty()) command.inputs.emplace_back(resolverDescriptor, "nameserver 10.0.2.3\n");
  if (!layout.gitConfig.empty() && showsEmptyHome(layout)) command.inputs.emplace_back(gitConfigDescriptor, layout.gitConfig);
  if (layout.identity && !layout.passwd.empty()) command.inputs.emplace_back(passwdDescriptor, layout.passwd);
  if (layout.identity && !layout.group.empty()) command.inputs.emplace_back(groupDescriptor, layout.group);
  if (!layout.hostnameFile.empty()) command.inputs.emplace_back(hostnameDescriptor, std::string(hostName) + "\n");
  if (!layout.machineIdFile.empty()) command.inputs.emplace_back(machineIdDescriptor, layout.machineId + "\n");
  return command;
}

std::optional<unsigned> chooseSandboxUid(std::string_view machineId, const std::function<bool(unsigned)>& taken) {
  // FNV-1a: the same place on the same machine, every time.
  std::uint32_t hash = 2166136261u;
  for (char c : text::trimmed(machineId)) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  const unsigned start = hash % sandboxUidCount;
  for (unsigned step = 0; step < sandboxUidCount; ++step) {
    const unsigned uid = sandboxUidFirst + (start + step) % sandboxUidCount;
    if (!taken(uid)) return uid;
  }
  return std::nullopt;
}

bool inSubordinateRange(std::string_view file, unsigned id) {
  for (const std::string& line : text::split(file, '\n')) {
    const std::vector<std::string> fields = text::split(line, ':', true);
    if (fields.size() != 3) continue;
    // Blanks around a number (a line ending in spaces, a tab after a colon) are how such files
    // are written by hand.
    const std::optional<std::uint64_t> first = wholeNumber(text::trimmed(fields[1]));
    const std::optional<std::uint64_t> count = wholeNumber(text::trimmed(fields[2]));
    if (first && count && id >= *first && id - *first < *count) return true;
  }
  return false;
}

std::string gitConfig(std::string_view identityOutput) {
  std::string name;
  std::string email;
  for (const std::string& entry : text::split(identityOutput, '\0')) {
    const std::size_t lineBreak = entry.find('\n');
    if (lineBreak == std::string::npos) continue;
    const std::string key = entry.substr(0, lineBreak);
    if (key == "user.name") name = entry.substr(lineBreak + 1);
    else if (key == "user.email") email = entry.substr(lineBreak + 1);
  }
  if (name.empty() && email.empty()) return {};
  std::string config = "[user]\n";
  if (!name.empty()) config += "\tname = " + quoted(name) + "\n";
  if (!email.empty()) config += "\temail = " + quoted(email) + "\n";
  return config;
}

std::string withSandboxUser(std::string_view passwd, unsigned uid, std::string_view homeDir) {
  if (hasEntry(passwd, uid)) return std::string(passwd);
  const std::string id = std::to_string(uid);
  return withLine(passwd, std::string(sandboxUserName) + ":x:" + id + ":" + id + ":Kestro sandbox:" +
                              std::string(homeDir.empty() ? "/" : homeDir) + ":/bin/sh");
}

std::string withSandboxGroup(std::string_view group, unsigned gid) {
  if (hasEntry(group, gid)) return std::string(group);
  return withLine(group, std::string(sandboxUserName) + ":x:" + std::to_string(gid) + ":");
}

}  // namespace kestro::SandboxLayout

namespace kestro::WorkspaceCommand {

std::map<std::string, std::string> environment(std::string_view projectDir, std::string_view homeDir) {
  const std::string project(projectDir);
  return {{"PATH", searchPath},
          {"HOME", std::string(homeDir)},
          {"TMPDIR", "/tmp"},
          {"npm_config_cache", project + "/.npm-cache"},
          {"npm_config_update_notifier", "false"},
          {"npm_config_fund", "false"},
          {"npm_config_audit", "false"},
          {"PIP_CACHE_DIR", project + "/.pip-cache"},
          {"GIT_TERMINAL_PROMPT", "0"},
          {"CI", "1"}};
}

std::string outputText(std::string_view bytes) {
  if (!text::isValidUtf8(bytes)) return "(non-UTF8 output, " + std::to_string(bytes.size()) + " bytes)";
  return ToolOutputBudget::clip(bytes, static_cast<std::int64_t>(outputCharacterLimit));
}

}  // namespace kestro::WorkspaceCommand
