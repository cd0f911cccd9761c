#include "core/threads/sandbox_layout.h"

#include "core/text/text.h"
#include "core/tools/private_files.h"
#include "core/tools/tool_output_budget.h"

namespace kestro::SandboxLayout {

const std::vector<std::string>& deniedHomePaths() { return PrivateFiles::homeEntries(); }

namespace {

bool isInside(std::string_view path, std::string_view folder) {
  return path == folder || text::startsWith(path, std::string(folder) + "/");
}

}  // namespace

std::vector<std::string> bubblewrapArguments(const Layout& layout, const std::vector<std::string>& argv) {
  std::vector<std::string> args{"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"};
  // A home folder inside /tmp would vanish under the private /tmp: show it again, read-only.
  if (!layout.homeDir.empty() && layout.homeDir != "/tmp" && isInside(layout.homeDir, "/tmp"))
    args.insert(args.end(), {"--ro-bind", layout.homeDir, layout.homeDir});
  args.insert(args.end(), {"--bind", layout.projectDir, layout.projectDir});
  for (const DeniedPath& denied : layout.denied) {
    if (denied.kind == PathKind::directory) args.insert(args.end(), {"--tmpfs", denied.path});
    else if (denied.kind == PathKind::file) args.insert(args.end(), {"--ro-bind", "/dev/null", denied.path});
  }
  args.insert(args.end(), {"--unshare-pid", "--die-with-parent", "--new-session"});
  if (!layout.network) args.push_back("--unshare-net");
  args.insert(args.end(), {"--chdir", layout.projectDir, "--", "/usr/bin/env", "-u", "PWD", "--"});
  args.insert(args.end(), argv.begin(), argv.end());
  return args;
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
