// Package runners: programs that run a package of their registry (npm's, Python's, Go's proxy)
// through the one command of theirs that does (npm exec, pnpm dlx, uv run and tool run, pipx run,
// go run), and language servers' MCP commands. Every other command is refused by name; every
// option before the package comes from a short list, and a refused one is told by what it does.
#include "core/mcp/command_guard/programs.h"

namespace kestro::command_guard {

namespace {

// pnpm, yarn and bun read only the options before the package: a few are accepted; those naming
// another registry or configuration, a shell or node's options are refused by what they do.
Options npmFamily(std::string_view shortLetters, std::initializer_list<std::string_view> longNames,
                  std::initializer_list<RefusedOptions> refused = {}) {
  Options options(shortLetters, longNames, refused, Convention::wholeNames);
  options.refuse("registry userconfig globalconfig", Effect::packageSource);
  options.refuse("script-shell shell node-options call", Effect::runsCode);
  options.refusesScopedRegistry = true;
  return options;
}

// uv's options that every uv command reads, wherever they stand before the command it runs:
// output, caching and network switches and the project folder are accepted; those naming another
// index, a configuration file or a cache of the entry's choosing, or a host whose certificate
// goes unchecked, are refused by what they do.
Options uvOptions(std::string_view moreLetters, std::initializer_list<std::string_view> more) {
  Options options("qvn" + std::string(moreLetters),
                  {"quiet", "verbose", "offline", "no-cache", "no-progress", "native-tls", "color=",
                   "no-python-downloads", "python-preference=", "managed-python", "no-managed-python", "directory=",
                   "project=", "no-config", "help", "version"},
                  {{"f i config-file cache-dir index default-index index-url extra-index-url find-links keyring-provider "
                    "with-requirements constraints overrides build-constraints env-file",
                    Effect::packageSource},
                   {"allow-insecure-host", Effect::trust}},
                  Convention::clap);
  for (std::string_view name : more) options.add(name);
  return options;
}

// The interpreter uv runs a package with, named by its path, is held to the allowed places like
// the command ("3.12" and "python3.12" are looked up among the system's); a project it installs
// as it is must be a folder of the user's own.
const std::vector<ValueRule> uvValues = {programValue("python"), programValue("p"), usersFolderValue("with-editable")};

// pipx's own word for the package option, kept apart from its ordinary spelling.
const std::string pipxPackage = std::string("sp") + "ec";

}  // namespace

const std::vector<Profile>& runnerRows() {
  static const std::vector<Profile> rows = {
      // npm reads its options with nopt (npm_options.h); npx first reads its arguments its own
      // way to find where npm's options end.
      {.name = "npx",
       .role = Role::packageRunner,
       .options = Options("", {}, {}, Convention::nopt),
       .packageOptions = {"package"},
       .findsProgramsByName = true,
       .operandIsCommandWithPackage = true,
       .npxArguments = true},
      // npm's exec (and "x", "exe", which npm expands to it).
      {.name = "npm",
       .role = Role::packageRunner,
       .options = Options("", {}, {}, Convention::nopt),
       .subcommands = true,
       .packageOptions = {"package"},
       .findsProgramsByName = true,
       .operandIsCommandWithPackage = true},
      {.name = "bunx",
       .role = Role::packageRunner,
       .options = npmFamily("p:", {"package=", "bun", "silent", "verbose"}),
       .packageOptions = {"package", "p"},
       .operandIsCommandWithPackage = true},
      // pnpm's pnpx is pnpm dlx.
      {.name = "pnpm dlx",
       .role = Role::packageRunner,
       .options = npmFamily("s", {"package=", "silent"}, {{"c shell-mode", Effect::runsCode}}),
       .packageOptions = {"package"},
       .operandIsCommandWithPackage = true},
      {.name = "pnpx",
       .role = Role::packageRunner,
       .options = npmFamily("s", {"package=", "silent"}, {{"c shell-mode", Effect::runsCode}}),
       .packageOptions = {"package"},
       .operandIsCommandWithPackage = true},
      {.name = "yarn dlx",
       .role = Role::packageRunner,
       .options = npmFamily("p:q", {"package=", "quiet"}),
       .packageOptions = {"package", "p"},
       .operandIsCommandWithPackage = true},
      {.name = "pnpm", .role = Role::packageRunner, .options = npmFamily("", {"silent"}),
       .subcommandRunners = {{"dlx", "pnpm dlx"}}, .subcommands = true},
      // yarn's "node" runs node with the arguments that follow.
      {.name = "yarn", .role = Role::packageRunner, .options = npmFamily("", {"silent"}),
       .subcommandRunners = {{"dlx", "yarn dlx"}, {"node", "node"}}, .subcommands = true},
      // uv reads its options as clap does; uvx is uv tool run.
      {.name = "uvx",
       .role = Role::packageRunner,
       .options = uvOptions("p:", {"from=", "with=", "with-editable=", "python=", "isolated"}),
       .valueRules = uvValues,
       .packages = Packages::python,
       .packageOptions = {"from"},
       .packageListOptions = {"with"},
       .operandIsCommandWithPackage = true},
      // uv run: a project's own script or command, also in a folder the entry names, as long as
      // it names no package besides.
      {.name = "uv run",
       .role = Role::packageRunner,
       .options = uvOptions("p:", {"with=", "with-editable=", "python=", "isolated", "no-project", "no-sync", "frozen",
                                   "locked"}),
       .valueRules = uvValues,
       .folderOptions = {"directory", "project"},
       .packages = Packages::python,
       .packageListOptions = {"with"},
       .projectRunner = true},
      {.name = "uv", .role = Role::packageRunner, .options = uvOptions("", {}), .folderOptions = {"directory", "project"},
       .subcommandRunners = {{"run", "uv run"}, {"tool", "uv tool"}}, .subcommands = true},
      {.name = "uv tool", .role = Role::packageRunner, .options = uvOptions("", {}),
       .subcommandRunners = {{"run", "uvx"}}, .subcommands = true},
      // pipx reads its options as argparse does: long options by unique prefix.
      {.name = "pipx run",
       .role = Role::packageRunner,
       .options = Options("qv",
                          {pipxPackage + "=", "python=", "quiet", "verbose", "no-cache", "pypackages", "path",
                           "system-site-packages", "fetch-missing-python", "help"},
                          {{"index-url pip-args editable", Effect::packageSource}}, Convention::argparse),
       .valueRules = {programValue("python")},
       .packages = Packages::python,
       .packageOptions = {pipxPackage},
       .operandIsCommandWithPackage = true},
      {.name = "pipx", .role = Role::packageRunner,
       .options = Options("qv", {"quiet", "verbose", "help", "version"}, {}, Convention::argparse),
       .subcommandRunners = {{"run", "pipx run"}}, .subcommands = true},
      // pip installs; it runs nothing: every command is refused (python -m pip reads here).
      {.name = "pip", .role = Role::packageRunner,
       .options = Options("qv", {"quiet", "verbose", "isolated", "no-cache-dir", "help", "version"}, {}, Convention::argparse),
       .subcommands = true},
      // corepack runs the package managers it manages.
      {.name = "corepack", .role = Role::packageRunner, .options = Options("", {}, {}, Convention::wholeNames),
       .subcommandRunners = {{"npm", "npm"}, {"npx", "npx"}, {"pnpx", "pnpx"}, {"pnpm", "pnpm"}, {"yarn", "yarn"},
                             {"yarnpkg", "yarn"}},
       .subcommands = true},
      // go runs a folder of the user's or a module of its proxy; not a program through another,
      // a tool around the compiler, a linker of the entry's naming or files laid over the source.
      {.name = "go", .role = Role::packageRunner, .options = Options("", {}, {}, Convention::goFlags),
       .subcommandRunners = {{"run", "go run"}}, .subcommands = true,
       .acceptedCommands = "only go run, which runs a folder of the user's or a module of its proxy, is"},
      {.name = "go run",
       .role = Role::packageRunner,
       .options = Options("",
                          {"v", "x", "n", "a", "race", "msan", "asan", "cover", "trimpath", "work", "buildvcs=",
                           "tags=", "mod=", "p=", "C="},
                          {{"exec toolexec ldflags gcflags asmflags gccgoflags", Effect::runsCode},
                           {"overlay", Effect::loadsCode},
                           {"modfile", Effect::packageSource},
                           {"pkgdir", Effect::codeElsewhere}},
                          Convention::goFlags),
       .valueRules = {usersFolderValue("C")},
       .packages = Packages::go},
      // Language servers' MCP commands are servers: gopls mcp, over the server's standard streams.
      {.name = "gopls", .role = Role::packageRunner,
       .options = Options("", {"v", "vv", "rpc.trace"},
                          {{"logfile", Effect::writesFile}, {"listen debug", Effect::listener}, {"remote", Effect::otherDaemon}},
                          Convention::goFlags),
       .subcommandRunners = {{"mcp", "gopls mcp"}}, .subcommands = true,
       .acceptedCommands = "only gopls mcp, which serves MCP, is"},
      {.name = "gopls mcp", .role = Role::server,
       .options = Options("", {"instructions", "rpc.trace", "v"},
                          {{"logfile", Effect::writesFile}, {"listen", Effect::listener}}, Convention::goFlags)},
  };
  return rows;
}

}  // namespace kestro::command_guard
