#include "core/threads/sandbox_layout.h"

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

namespace {

bool isInside(std::string_view path, std::string_view folder) {
  return path == folder || text::startsWith(path, std::string(folder) + "/");
}

// The launcher of a command that may use the network (bash, started under setpriv so that it dies
// with Kestro; bubblewrap dies with it). Its arguments: slirp4netns, unshare, "1" when the network
// namespace needs a user namespace of its own, "1" when bubblewrap reads the resolver file on
// descriptor 5, then bubblewrap and its arguments.
//
// unshare makes the network namespace (and, for a user, the user namespace that owns it) and runs
// a gate in it that says it is there and becomes bubblewrap, with standard input on /dev/null and
// nothing else of the launcher's descriptors. While bubblewrap builds the sandbox, slirp4netns
// joins the namespace from outside (through the same process), configures its tap device and says
// so; only then does the launcher let bubblewrap start the command (its block descriptor).
// bubblewrap is not asked for a network namespace: it makes its own user namespace under the one
// that owns this network namespace, where slirp4netns could not follow. slirp4netns's standard input is the
// launcher's pipe (its exit descriptor): it ends when the launcher does, however that comes.
constexpr const char* kNetworkLauncher = R"SH(set -u
slirp=$1 unshare=$2 resolver=$4
flags=(--net)
if [ "$3" = 1 ]; then flags=(--user --map-current-user --net); fi
shift 4
gate='echo >&3; exec 3>&-; bubblewrap=$1; shift
if [ "$0" = 1 ]; then exec "$bubblewrap" --block-fd 4 "$@" </dev/null 5<<EOF
nameserver 10.0.2.3
EOF
fi
exec "$bubblewrap" --block-fd 4 "$@" </dev/null'
exec {out}>&1 {go}<> <(:)
exec {ready}< <(exec "$unshare" "${flags[@]}" -- /bin/sh -c "$gate" "$resolver" "$@" 3>&1 1>&"$out" 4<&"$go" {out}>&- {go}>&-)
sandbox=$!
exec {out}>&-
if ! read -r -u "$ready" _; then wait "$sandbox"; exit; fi
exec {ready}<&-
coproc network { exec "$slirp" --configure --mtu=65520 --disable-host-loopback --ready-fd 1 --exit-fd 0 "$sandbox" tap0 2>/dev/null {go}>&-; }
# A slirp4netns that died at once may already be reaped, its descriptors gone with it.
answer=${network[0]:-}
if [ -z "$answer" ] || ! read -r -n 1 -u "$answer" _ 2>/dev/null; then
  echo "slirp4netns could not connect the sandbox to the network" >&2
  kill -KILL "$sandbox" 2>/dev/null
  wait "$sandbox"
  exit 125
fi
echo >&"$go"
exec {go}>&-
wait "$sandbox")SH";

}  // namespace

std::vector<std::string> bubblewrapArguments(const Layout& layout, const std::vector<std::string>& argv) {
  std::vector<std::string> args;
  for (const SystemEntry& entry : layout.system) {
    if (entry.linkTarget.empty()) args.insert(args.end(), {"--ro-bind", entry.path, entry.path});
    else args.insert(args.end(), {"--symlink", entry.linkTarget, entry.path});
  }
  args.insert(args.end(), {"--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"});
  // A project that is the home folder or holds it is shown as it is.
  const bool home = !layout.homeDir.empty() && layout.homeDir != "/" &&
                    (layout.projectDir.empty() || !isInside(layout.homeDir, layout.projectDir));
  if (home) {
    args.insert(args.end(), {"--tmpfs", layout.homeDir});
    // git's identity for the commits a command makes: the one file of the home it is shown.
    const std::string gitConfig = layout.homeDir + "/.gitconfig";
    args.insert(args.end(), {"--ro-bind-try", gitConfig, gitConfig});
  }
  for (const std::string& path : layout.readOnly) args.insert(args.end(), {"--ro-bind-try", path, path});
  if (layout.network && !layout.resolvConf.empty())
    args.insert(args.end(), {"--ro-bind-data", "5", layout.resolvConf});
  if (!layout.projectDir.empty()) args.insert(args.end(), {"--bind", layout.projectDir, layout.projectDir});
  if (home)
    args.insert(args.end(), {"--remount-ro", layout.homeDir});
  args.insert(args.end(), {"--remount-ro", "/", "--unshare-pid", "--die-with-parent", "--new-session", "--cap-drop", "ALL"});
  if (!layout.network) args.push_back("--unshare-net");
  const std::string workingFolder = layout.projectDir.empty() ? "/" : layout.projectDir;
  args.insert(args.end(), {"--chdir", workingFolder, "--", "/usr/bin/env", "-u", "PWD", "-u", "SHLVL", "--"});
  args.insert(args.end(), argv.begin(), argv.end());
  return args;
}

Command command(const Layout& layout, const std::vector<std::string>& argv, const Tools& tools) {
  std::vector<std::string> bubblewrap = bubblewrapArguments(layout, argv);
  if (!layout.network) return {tools.bubblewrap, std::move(bubblewrap)};
  std::vector<std::string> arguments{"--pdeathsig", "KILL", "--",         tools.bash,    "-c", kNetworkLauncher,
                                     "kestro-sandbox", tools.slirp4netns, tools.unshare, tools.userNamespace ? "1" : "0",
                                     layout.resolvConf.empty() ? "0" : "1", tools.bubblewrap};
  arguments.insert(arguments.end(), std::make_move_iterator(bubblewrap.begin()), std::make_move_iterator(bubblewrap.end()));
  return {tools.setpriv, std::move(arguments)};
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
