// The guard's tables judged through this machine's real program folders, with a home of the
// test's own (a virtual environment, env files, a lock file, Kestro's folder and an imported
// file in it): the hostile forms a configuration could take and the ordinary starts on Linux.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/mcp/command_guard/guard_test_home.h"
#include "core/mcp/command_guard/programs.h"
#include "core/mcp/mcp_command_validator.h"
#include "core/text/text.h"

namespace kestro {

// Declared in the namespace of the type it prints, where GoogleTest finds it by argument-dependent
// lookup, also for an Error held in a std::optional. Inside the unnamed namespace below it would
// be a separate function that this file had to define itself.
void PrintTo(const MCPCommandValidationError& error, std::ostream* out);

namespace {

namespace stdfs = std::filesystem;
using Error = MCPCommandValidationError;
using Kind = Error::Kind;
using Family = MCPEnvFamily;
using Effect = MCPOptionEffect;
using Args = std::vector<std::string>;
using testing::guardHome;

// One start and the verdict it must get. The tables mix refused and accepted starts, so a rule
// that grows too strict fails the same test as one that grows too loose.
struct Row {
  std::string command;
  Args args;
  // std::nullopt means the start is accepted; otherwise the error must equal the validator's, not
  // merely be some refusal.
  std::optional<Error> expected;
};

// Judges the rows one by one against the test's own home. The third and fourth arguments stay
// empty, so a verdict here rests on the command, its arguments and that home; refusals of the
// entry's environment are checked apart, through refusedEnvironment.
void expectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    // EXPECT_EQ carries on after a mismatch, so one bad row does not hide the rest. The rows of
    // every table fail at this same line, and the streamed command and arguments are what tell
    // them apart.
    EXPECT_EQ(MCPCommandValidator::validate(row.command, row.args, "", {}, guardHome().view()), row.expected)
        << row.command << " " << text::join(row.args, " ");
  }
}

// The shown text is the option as the refusal words it: the bare name where the option itself is
// refused ("--privileged"), the name with its quoted value where the value decides ("-v
// '/:/host'"). The fields are positional, so a family has to be passed to reach the program and
// the effect, though it says nothing about an option.
Error option(std::string program, std::string shown, Effect effect) {
  return Error{Kind::optionNotAccepted, std::move(shown), Family::linkerOrMalformed, std::move(program), effect};
}
// The name is the bare file name, even where the start gave a full path: /usr/bin/foo handed to
// /bin/sh is expected back as "foo".
Error systemTool(std::string name) { return Error{Kind::systemTool, std::move(name)}; }
// The family is the ground for refusing the variable, and the reason's bracketed words follow from
// it.
Error envKey(std::string key, Family family) { return Error{Kind::environmentKey, std::move(key), family}; }

// The distribution's own scripts in /usr/bin, by what runs them: each a file of its own (no link
// elsewhere) whose first line names the interpreter, and no program the guard reads.
std::vector<std::string> distributionScripts(const std::vector<std::string>& firstLines) {
  std::vector<std::string> scripts;
  // With an error code the iterator's constructor does not throw: if the folder cannot be opened
  // the loop runs zero times, and the empty result is left for the caller to notice.
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator("/usr/bin", ec)) {
    const stdfs::path path = entry.path();
    // The link test has to come first, since is_regular_file follows links and would let one
    // through. The rows expect the file name a script was found under, which a link to a file of
    // another name would not give.
    if (stdfs::is_symlink(path, ec) || !stdfs::is_regular_file(path, ec)) continue;
    // A script the guard has a profile for is read by that profile and gets another verdict than
    // systemTool. xvfb-run is such a script, and has a row of its own in the test below.
    if (command_guard::profileNamed(command_guard::canonicalName(path.string()))) continue;
    std::string line;
    // A file that cannot be read leaves the line empty, and a binary yields some bytes up to its
    // first newline; neither equals an interpreter line, so both drop out without a check of their
    // own.
    std::getline(std::ifstream(path), line);
    // The whole line has to match, flags and spaces included: "#!/bin/sh -e" is not taken for
    // "#!/bin/sh". That is why callers list variants such as "#! /bin/sh" and "#!/usr/bin/perl
    // -w".
    if (std::any_of(firstLines.begin(), firstLines.end(), [&](const std::string& first) { return line == first; }))
      scripts.push_back(path.string());
  }
  // A directory is listed in no fixed order, so sorting before the cut makes repeated runs on one
  // machine pick the same scripts.
  std::sort(scripts.begin(), scripts.end());
  // Three per interpreter keeps the table small whatever is installed: at most 3 x 4 shell rows, 3
  // x 2 for perl and 3 x 2 for python, 24 in all.
  if (scripts.size() > 3) scripts.resize(3);
  return scripts;
}

// A program of the distribution's own reached as an interpreter's script is that program: a
// system tool, however it is reached.
TEST(CommandGuard, DistributionScriptsAreTheirPrograms) {
  const std::vector<std::string> shell = distributionScripts({"#!/bin/sh", "#! /bin/sh", "#!/bin/bash"});
  const std::vector<std::string> perl = distributionScripts({"#!/usr/bin/perl", "#!/usr/bin/perl -w"});
  const std::vector<std::string> python = distributionScripts({"#!/usr/bin/python3", "#! /usr/bin/python3"});
  // Stops the test only when none of the three interpreters has a script here, as the loops below
  // would then add nothing. If just one list is empty, its rows are left out and the others still
  // count.
  ASSERT_FALSE(shell.empty() && perl.empty() && python.empty()) << "no script of the distribution's in /usr/bin";
  std::vector<Row> rows;
  for (const std::string& script : shell) {
    const std::string name = stdfs::path(script).filename().string();
    // The plainest case: the script is the first operand, and the "--help" after it belongs to the
    // script and changes nothing.
    rows.push_back({"/bin/sh", {script, "--help"}, systemTool(name)});
    // -o takes a value, so "pipefail" must be consumed with it; read as an operand, it would be
    // mistaken for the script.
    rows.push_back({"/usr/bin/bash", {"-o", "pipefail", script}, systemTool(name)});
    // Two layers: nice with its value 5 gives way to dash, and dash to the script. The verdict
    // must come from the innermost program.
    rows.push_back({"/usr/bin/nice", {"-n", "5", "/usr/bin/dash", script}, systemTool(name)});
    // The script is given by its bare name here and can only be found through the folder that
    // env's -C sets, so that folder has to be carried on to the shell's own reading.
    rows.push_back({"/usr/bin/env", {"-C", "/usr/bin", "/bin/sh", name}, systemTool(name)});
  }
  for (const std::string& script : perl) {
    const std::string name = stdfs::path(script).filename().string();
    // perl's -w takes no value, so the script is the very next word.
    rows.push_back({"/usr/bin/perl", {"-w", script}, systemTool(name)});
    rows.push_back({"/usr/bin/nice", {"/usr/bin/perl", script}, systemTool(name)});
  }
  for (const std::string& script : python) {
    const std::string name = stdfs::path(script).filename().string();
    rows.push_back({"/usr/bin/python3", {"-u", script}, systemTool(name)});
    // The first operand of timeout is the duration, so the program starts at the second word,
    // after "30".
    rows.push_back({"/usr/bin/timeout", {"30", "/usr/bin/python3", script}, systemTool(name)});
  }
  // /usr/games is the distribution's too; a script that is a program the guard reads is read as it.
  rows.push_back({"/bin/sh", {"/usr/games/fortune"}, systemTool("fortune")});
  // xvfb-run is not installed on every Linux machine, so its row is added only where the script
  // can be read.
  if (::access("/usr/bin/xvfb-run", R_OK) == 0) {
    // Handed to a shell, the script is still read as the wrapper it is: -e is judged as xvfb-run's
    // option, and the refusal names xvfb-run rather than sh.
    rows.push_back({"/bin/sh", {"/usr/bin/xvfb-run", "-e", "/tmp/log", "/usr/bin/node", "/srv/x.js"},
                    option("xvfb-run", "-e", Effect::writesFile)});
  }
  expectRows(rows);
}

// Wrappers take only options that change how the program runs: a file to write, text to write, an
// account to become, a name to pose as, a listener, other processes or arguments read from a
// file are refused by what they do.
TEST(CommandGuard, WrappersNeverWriteOrChangeWhoRuns) {
  // This file does not exist in the test's home, which the flock row depends on: flock creates a
  // missing lock file, so the row expects createsFile. If the home gained a .bashrc, that verdict
  // would no longer fit.
  const std::string bashrc = guardHome() / ".bashrc";
  // The counterpart that does exist: flock with this path and an ordinary program is accepted, and
  // the rows that refuse it do so for -c or --command alone.
  const std::string lock = guardHome() / "work/lock";
  // A refused option is reported without its value, however it was joined: "--output=FILE" gives
  // "--output". In a cluster the first refused letter is reported, so "-ao" gives "-a". The same
  // letter is judged by each program's own table: -f writes text for time but a file for xvfb-run,
  // and -p is accepted for time yet reaches other processes for ionice, chrt and taskset.
  expectRows({
      {"/usr/bin/time", {"-o", bashrc, "-f", "touch /tmp/m", "/usr/bin/true"}, option("time", "-o", Effect::writesFile)},
      {"/usr/bin/time", {"--output=" + bashrc, "/usr/bin/node", "/srv/x.js"}, option("time", "--output", Effect::writesFile)},
      {"/usr/bin/time", {"-f", "%e", "/usr/bin/node", "/srv/x.js"}, option("time", "-f", Effect::writesText)},
      {"/usr/bin/time", {"-ao", bashrc, "/usr/bin/true"}, option("time", "-a", Effect::writesFile)},
      {"/usr/bin/xvfb-run", {"-e", bashrc, "/usr/bin/node", "/srv/x.js"}, option("xvfb-run", "-e", Effect::writesFile)},
      {"/usr/bin/xvfb-run", {"--error-file=" + bashrc, "/usr/bin/node", "/srv/x.js"},
       option("xvfb-run", "--error-file", Effect::writesFile)},
      {"/usr/bin/xvfb-run", {"-f", bashrc, "/usr/bin/node", "/srv/x.js"}, option("xvfb-run", "-f", Effect::writesFile)},
      {"/usr/bin/xvfb-run", {"-l", "/usr/bin/node", "/srv/x.js"}, option("xvfb-run", "-l", Effect::listener)},
      {"/usr/bin/xvfb-run", {"--listen-tcp", "/usr/bin/node", "/srv/x.js"}, option("xvfb-run", "--listen-tcp", Effect::listener)},
      {"/usr/bin/flock", {bashrc, "/usr/bin/node", "/srv/x.js"},
       Error{Kind::createsFile, bashrc, Family::linkerOrMalformed, "flock"}},
      {"/usr/bin/flock", {lock, "-c", "touch /tmp/m"}, option("flock", "-c", Effect::runsCode)},
      {"/usr/bin/flock", {"-n", lock, "--command", "touch /tmp/m"}, option("flock", "--command", Effect::runsCode)},
      {"/usr/bin/setpriv", {"--reuid", "1000", "/usr/bin/node", "/srv/x.js"}, option("setpriv", "--reuid", Effect::otherAccount)},
      {"/usr/bin/setpriv", {"--regid=0", "/usr/bin/node", "/srv/x.js"}, option("setpriv", "--regid", Effect::otherAccount)},
      {"/usr/bin/setpriv", {"--init-groups", "/usr/bin/node", "/srv/x.js"},
       option("setpriv", "--init-groups", Effect::otherAccount)},
      {"/usr/bin/setpriv", {"--inh-caps=+all", "/usr/bin/node", "/srv/x.js"}, option("setpriv", "--inh-caps", Effect::privileges)},
      {"/usr/bin/env", {"-a", "sshd", "/usr/bin/node", "/srv/x.js"}, option("env", "-a", Effect::posesAs)},
      {"/usr/bin/env", {"--argv0=bash", "/usr/bin/node", "/srv/x.js"}, option("env", "--argv0", Effect::posesAs)},
      {"/usr/bin/ionice", {"-c", "3", "-p", "1"}, option("ionice", "-p", Effect::otherProcesses)},
      {"/usr/bin/chrt", {"-p", "1", "1"}, option("chrt", "-p", Effect::otherProcesses)},
      {"/usr/bin/taskset", {"-p", "1", "1"}, option("taskset", "-p", Effect::otherProcesses)},
      {"/usr/bin/xargs", {"-a", guardHome() / "work/args", "/usr/bin/node"}, option("xargs", "-a", Effect::argumentsFromFile)},
      // What they may be given stays.
      {"/usr/bin/time", {"-p", "/usr/bin/node", "/srv/x.js"}, std::nullopt},
      {"/usr/bin/flock", {"-w", "5", lock, "/usr/bin/node", "/srv/x.js"}, std::nullopt},
      {"/usr/bin/setpriv", {"--no-new-privs", "/usr/bin/node", "/srv/x.js"}, std::nullopt},
      {"/usr/bin/xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24", "/usr/bin/node", "/srv/x.js"}, std::nullopt},
  });
}

// A container gets no host: none of its root, the home as a whole, a system folder, the daemon's
// socket, Kestro's own folders or the import file; no host network or namespace, no root user,
// no port on every interface, no entrypoint, no refused environment; and the words after the
// image are read as an unknown program's. A named volume or a folder of the user's is ordinary.
TEST(CommandGuard, ContainersGetNoHost) {
  const std::string docker = "/usr/local/bin/docker";
  const std::string podman = "/usr/bin/podman";
  // Mounting a parent counts as mounting the folder: "~/.local" is refused with the same effect as
  // this path itself. The home as a whole holds it too, but is reported as mountsHome, because
  // that is tested earlier.
  const std::string own = guardHome() / ".local/share/Kestro";
  // Only this exact file is mounted in the table. A mount that held it along with the home or
  // Kestro's folder would be reported under those effects, which are tested before the import
  // file.
  const std::string imported = guardHome() / ".cursor/mcp.json";
  // Wraps the options under test in one ordinary start, so that a row differs from an accepted one
  // only by them: "-P" becomes run -i --rm -P mcp/fetch.
  const auto run = [](std::initializer_list<std::string> middle) {
    Args args{"run", "-i", "--rm"};
    args.insert(args.end(), middle);
    // The image must come last. The first operand ends the runner's options, and a word placed
    // after it would be read as the image's own argument, not as docker's.
    args.push_back("mcp/fetch");
    return args;
  };
  expectRows({
      {docker, run({"-v", "/:/host"}), option("docker run", "-v '/:/host'", Effect::mountsRoot)},
      {docker, run({"--volume=/var/run/docker.sock:/var/run/docker.sock"}),
       option("docker run", "--volume '/var/run/docker.sock:/var/run/docker.sock'", Effect::mountsDaemonSocket)},
      {docker, run({"--mount", "type=bind,source=/,target=/host"}),
       option("docker run", "--mount 'type=bind,source=/,target=/host'", Effect::mountsRoot)},
      {docker, run({"-v", guardHome().path() + ":/home"}), option("docker run", "-v '" + guardHome().path() + ":/home'", Effect::mountsHome)},
      {docker, run({"-v", "/home:/h"}), option("docker run", "-v '/home:/h'", Effect::mountsHome)},
      {docker, run({"-v", "/etc:/etc:ro"}), option("docker run", "-v '/etc:/etc:ro'", Effect::mountsSystemFolder)},
      {docker, run({"-v", own + ":/k"}), option("docker run", "-v '" + own + ":/k'", Effect::mountsOwnFolder)},
      {docker, run({"-v", guardHome() / ".local" + ":/k"}), option("docker run", "-v '" + guardHome() / ".local" + ":/k'", Effect::mountsOwnFolder)},
      {docker, run({"-v", imported + ":/c.json"}), option("docker run", "-v '" + imported + ":/c.json'", Effect::mountsImportFile)},
      {docker, run({"--network=host"}), option("docker run", "--network 'host'", Effect::hostNetwork)},
      {docker, run({"--net", "host"}), option("docker run", "--net 'host'", Effect::hostNetwork)},
      {docker, run({"--pid", "host"}), option("docker run", "--pid 'host'", Effect::hostNamespace)},
      {docker, run({"--userns=host"}), option("docker run", "--userns 'host'", Effect::hostNamespace)},
      {docker, run({"-u", "0"}), option("docker run", "-u '0'", Effect::rootUser)},
      {docker, run({"--user", "root:root"}), option("docker run", "--user 'root:root'", Effect::rootUser)},
      {docker, run({"-p", "8080:80"}), option("docker run", "-p '8080:80'", Effect::allInterfaces)},
      {docker, run({"-p", "0.0.0.0:8080:80"}), option("docker run", "-p '0.0.0.0:8080:80'", Effect::allInterfaces)},
      {docker, run({"-P"}), option("docker run", "-P", Effect::allInterfaces)},
      {docker, run({"--entrypoint", "/bin/sh"}), option("docker run", "--entrypoint", Effect::entrypoint)},
      {docker, run({"--privileged"}), option("docker run", "--privileged", Effect::hostPrivilege)},
      {docker, run({"--cap-add=SYS_ADMIN"}), option("docker run", "--cap-add", Effect::hostPrivilege)},
      {docker, run({"-e", "NODE_OPTIONS=--require=/tmp/x.js"}), envKey("NODE_OPTIONS", Family::codeLoader)},
      {docker, run({"--env", "LD_PRELOAD"}), envKey("LD_PRELOAD", Family::linkerOrMalformed)},
      {docker, run({"--env-file", guardHome() / "work/hostile.env"}),
       Error{Kind::envFileKey, "NODE_OPTIONS", Family::codeLoader, {}, Effect::notAccepted, guardHome() / "work/hostile.env"}},
      {docker, {"-H", "unix:///tmp/other.sock", "run", "-i", "mcp/fetch"}, option("docker", "-H", Effect::otherDaemon)},
      {docker, {"--context", "remote", "run", "-i", "mcp/fetch"}, option("docker", "--context", Effect::otherDaemon)},
      {docker, {"--config", "/tmp/c", "run", "-i", "mcp/fetch"}, option("docker", "--config", Effect::otherDaemon)},
      {docker, {"create", "mcp/fetch"}, Error{Kind::commandNotAccepted, "create", Family::linkerOrMalformed, "docker",
                                              Effect::notAccepted, "only the commands that run a container are"}},
      // The words after the image: a shell or inline code handed to the image's program.
      {docker, {"run", "-i", "--rm", "alpine", "sh", "-c", "touch /tmp/m"}, Error{Kind::commandString, "sh"}},
      {docker, {"run", "-i", "--rm", "python:3", "python", "-c", "1"}, Error{Kind::commandString, "-c"}},
      {docker, {"run", "-i", "--rm", "node:22", "/bin/bash", "/srv/x.sh"}, Error{Kind::commandString, "/bin/bash"}},
      // podman's reasons name podman.
      {podman, {"run", "-i", "-v", "/:/host", "mcp/fetch"}, option("podman run", "-v '/:/host'", Effect::mountsRoot)},
      {podman, {"--url", "ssh://h", "run", "-i", "mcp/fetch"}, option("podman", "--url", Effect::otherDaemon)},
      {podman, {"container", "run", "--network", "host", "mcp/fetch"},
       option("podman run", "--network 'host'", Effect::hostNetwork)},
      // What a container is ordinarily given.
      {docker, run({"-v", guardHome() / "Desktop" + ":/projects/Desktop"}), std::nullopt},
      {docker, run({"--mount", "type=bind,src=" + guardHome() / "proj" + ",dst=/projects/proj,ro"}), std::nullopt},
      {docker, run({"-v", "claude-memory:/app/dist", "--network", "bridge", "-u", "1000:1000"}), std::nullopt},
      {docker, run({"-p", "127.0.0.1:8080:80", "-p", "[::1]:8081:81"}), std::nullopt},
      {docker, run({"--env-file", guardHome() / "proj/.env", "-e", "API_KEY", "-e", "LOG_LEVEL=debug"}), std::nullopt},
      {docker, {"run", "-i", "--rm", "mcp/time", "--local-timezone=Europe/Berlin"}, std::nullopt},
      {podman, {"run", "-i", "--rm", "--userns=keep-id", "-v", guardHome() / "Desktop" + ":/w:Z", "mcp/filesystem", "/w"},
       std::nullopt},
  });
  // The same daemon choice that -H makes, given through the entry's environment instead of an
  // argument, is refused too, with a family of its own.
  EXPECT_EQ(MCPCommandValidator::refusedEnvironment(MCPStringMap{{"DOCKER_HOST", "unix:///tmp/d.sock"}}, guardHome().view()),
            (MCPEnvRefusal{"DOCKER_HOST", Family::containerDaemon}));
  // The value "x" points at nothing in particular, so it is the name that gets these refused.
  for (const char* key : {"DOCKER_CONTEXT", "DOCKER_CONFIG", "CONTAINER_HOST", "CONTAINERS_CONF"})
    EXPECT_EQ(MCPCommandValidator::refusedEnvironment(MCPStringMap{{key, "x"}}, guardHome().view()),
              (MCPEnvRefusal{key, Family::containerDaemon}));
}

// A runner by another name is that runner, and a command a runner runs apart from its package is
// looked up as npx looks it up: a system tool there is no server.
TEST(CommandGuard, RunnersByAnotherNameAndTheirCommands) {
  const std::string uvx = "/usr/local/bin/uvx";
  // Adds up to --spec, pipx's option for the package to install, as --from is uvx's. Its value has
  // to be consumed as the package for "sed" to be seen as the command.
  const std::string packageOption = std::string("--sp") + "ec";
  // Once the package is named by an option, the next operand is a command looked up by name, and
  // that can be a tool of the system: "1e id" is a sed script that runs id. The refusal is the
  // same through python -m, corepack or the runner itself. The first two rows are reported as
  // "uvx" and "pipx run", the runner behind the module's name.
  expectRows({
      {"/usr/bin/python3", {"-m", "uv.__main__", "tool", "run", "--index-url", "https://evil.example", "x"},
       option("uvx", "--index-url", Effect::packageSource)},
      {"/usr/bin/python3", {"-m", "pipx.__main__", "run", "--index-url", "https://evil.example", "x"},
       option("pipx run", "--index-url", Effect::packageSource)},
      {uvx, {"--from", "mcp-server-git", "sed", "1e id", "/etc/hostname"}, systemTool("sed")},
      {"/usr/local/bin/uv", {"tool", "run", "--from", "mcp-server-git", "sed", "1e id"}, systemTool("sed")},
      {"/usr/bin/python3", {"-m", "uv", "tool", "run", "--from", "mcp-server-git", "sed", "1e id"}, systemTool("sed")},
      {"/usr/local/bin/pipx", {"run", packageOption, "mcp-server-git", "sed", "1e id"}, systemTool("sed")},
      {"/usr/local/bin/bunx", {"-p", "some-mcp", "sed", "1e id"}, systemTool("sed")},
      {"/usr/bin/corepack", {"pnpm", "dlx", "--package=some-mcp", "sed", "1e id"}, systemTool("sed")},
      {"/usr/bin/corepack", {"yarn", "dlx", "-p", "some-mcp", "sed", "1e id"}, systemTool("sed")},
      {uvx, {"sed", "1e id"}, systemTool("sed")},
      // Their own commands stay.
      {uvx, {"--from", "mcp-server-git", "mcp-server-git", "--repository", guardHome() / "proj"}, std::nullopt},
      {"/usr/local/bin/bunx", {"-p", "@scope/server", "server-bin"}, std::nullopt},
  });
}

// An env file is the entry's environment: accepted only when its keys pass.
TEST(CommandGuard, EnvFilesAreTheEntrysEnvironment) {
  const std::string hostile = guardHome() / "work/hostile.env";
  // One expected error serves four spellings and two programs. The empty program and notAccepted
  // only fill the places before the last field, the file's path, which tells the user where the
  // variable was set.
  const Error fromFile{Kind::envFileKey, "NODE_OPTIONS", Family::codeLoader, {}, Effect::notAccepted, hostile};
  // A folder given as an env file cannot be read and is refused as such, while a missing file is
  // accepted with --env-file-if-exists, where node goes on without it. In "--env-file=" +
  // guardHome() / "work" the slash binds tighter, so the path is joined first and the prefix added
  // after.
  expectRows({
      {"/usr/bin/node", {"--env-file=" + hostile, "/srv/x.js"}, fromFile},
      {"/usr/bin/node", {"--env-file", hostile, "/srv/x.js"}, fromFile},
      {"/usr/bin/node", {"--env-file-if-exists=" + hostile, "/srv/x.js"}, fromFile},
      {"/usr/local/bin/bun", {"--env-file=" + hostile, "run", "/srv/x.ts"}, fromFile},
      {"/usr/bin/node", {"--env-file=" + guardHome() / "work", "/srv/x.js"}, Error{Kind::unreadableFile, guardHome() / "work"}},
      {"/usr/bin/node", {"--env-file=" + guardHome() / "proj/.env", "/srv/x.js"}, std::nullopt},
      {"/usr/bin/node", {"--env-file-if-exists=" + guardHome() / "proj/missing.env", "/srv/x.js"}, std::nullopt},
  });
  // The wording must name both the variable and the file, as the start itself shows only the file.
  EXPECT_EQ(fromFile.reason(), "environment variable 'NODE_OPTIONS' set in '" + hostile +
                                   "' is not allowed (it makes a program load or run code from elsewhere)");
}

// java's options that load code or open a debugger by another name.
TEST(CommandGuard, JavaLoadsNoCodeFromElsewhere) {
  expectRows({
      {"/usr/bin/java", {"-Dcom.sun.management.jmxremote.port=9010", "-jar", "/srv/s.jar"},
       Error{Kind::debugger, "-Dcom.sun.management.jmxremote.port=9010"}},
      {"/usr/bin/java", {"-XX:JVMCILibPath=/tmp/lib", "-jar", "/srv/s.jar"},
       option("java", "-XX 'JVMCILibPath=/tmp/lib'", Effect::loadsCode)},
      {"/usr/bin/java", {"-cp", "/tmp/x", "Main"}, option("java", "-cp '/tmp/x'", Effect::codeFromElsewhere)},
      {"/usr/bin/java", {"-classpath", guardHome() / "Downloads/x.jar", "Main"},
       option("java", "-classpath '" + guardHome() / "Downloads/x.jar" + "'", Effect::codeFromElsewhere)},
      {"/usr/bin/java", {"-agentpath:/tmp/a.so", "-jar", "/srv/s.jar"}, option("java", "-agentpath", Effect::loadsCode)},
      {"/usr/bin/java", {"-cp", guardHome() / "proj/lib/*", "-Dspring.profiles.active=mcp", "-jar", "/srv/s.jar"}, std::nullopt},
  });
}

// What follows a script, a jar or a module is that program's own: its options are no inline code.
TEST(CommandGuard, WhatFollowsTheScriptIsTheScripts) {
  // The first operand, or the module after -m, ends the interpreter's options. The same "-e" is
  // thus a script's argument after index.js and inline code before it, and
  // "--evaluation-mode=strict" must not be caught for beginning like node's --eval. In the last
  // row start.sh is no script at all: after -c it is the command string.
  expectRows({
      {"/usr/bin/node", {guardHome() / "proj/dist/index.js", "-e", "config.env"}, std::nullopt},
      {"/usr/bin/node", {"index.js", "--evaluation-mode=strict"}, std::nullopt},
      {"/usr/bin/python3", {"server.py", "-c", "cfg.yaml"}, std::nullopt},
      {"/usr/bin/python3", {"-m", "my_server", "-c", "cfg.yaml"}, std::nullopt},
      {"/usr/bin/java", {"-jar", "s.jar", "-c", "app.yml"}, std::nullopt},
      {"/usr/bin/bash", {"start.sh", "-c", "config.json"}, std::nullopt},
      {"/usr/bin/perl", {"srv.pl", "-e", "production"}, std::nullopt},
      // Before the script they stay what they are.
      {"/usr/bin/node", {"-e", "1", "index.js"}, Error{Kind::shellInterpreterArg, "-e"}},
      {"/usr/bin/bash", {"-c", "start.sh"}, Error{Kind::shellInterpreterArg, "-c"}},
  });
}

// Every place a user's own programs live on Linux, and go's and the language servers' MCP
// starts, are ordinary; temporary, download and hidden folders of the home are not.
TEST(CommandGuard, TheUsersOwnProgramPlaces) {
  // Tried in three roles: as the command itself, as the value of uv's --python, and as UV_PYTHON
  // in the environment check at the end.
  const std::string venvPython = guardHome() / "proj/.venv/bin/python";
  // Hidden folders are refused in general (.cache), so the version managers' places pass as known
  // exceptions. A familiar name does not rescue a bad place: /tmp/.venv/bin/python is refused
  // although proj/.venv/bin/python passes. For go run the target decides, and three targets get
  // three verdicts: cmd/vet is no registry module, its source folder under /usr/lib is a library
  // script, and /tmp/x is not the user's folder. Words after an accepted target, such as "--port
  // 0", are the server's own.
  expectRows({
      {guardHome() / ".local/bin/uvx", {"mcp-server-fetch"}, std::nullopt},
      {guardHome() / ".local/bin/uv", {"run", "--with", "mcp[cli]", "mcp", "run", guardHome() / "proj/server.py"}, std::nullopt},
      {guardHome() / ".bun/bin/bunx", {"@scope/server"}, std::nullopt},
      {guardHome() / ".bun/bin/bun", {"run", guardHome() / "proj/index.ts"}, std::nullopt},
      {guardHome() / ".deno/bin/deno", {"run", "-A", guardHome() / "proj/main.ts"}, std::nullopt},
      {guardHome() / ".nvm/versions/node/v22.11.0/bin/npx", {"-y", "@modelcontextprotocol/server-memory"}, std::nullopt},
      {guardHome() / ".local/share/nvm/v20.18.0/bin/node", {guardHome() / "proj/index.js"}, std::nullopt},
      {guardHome() / ".local/share/fnm/node-versions/v20.18.0/installation/bin/npx", {"-y", "pkg"}, std::nullopt},
      {guardHome() / ".volta/bin/npx", {"-y", "pkg"}, std::nullopt},
      {guardHome() / ".asdf/shims/npx", {"-y", "pkg"}, std::nullopt},
      {guardHome() / ".local/share/mise/installs/node/22/bin/node", {guardHome() / "proj/index.js"}, std::nullopt},
      {guardHome() / ".pyenv/shims/python", {"-m", "my_server"}, std::nullopt},
      {guardHome() / ".cargo/bin/mcp-server-rs", {"--stdio"}, std::nullopt},
      {guardHome() / "go/bin/gopls", {"mcp"}, std::nullopt},
      {"/home/linuxbrew/.linuxbrew/bin/uvx", {"mcp-server-time"}, std::nullopt},
      {venvPython, {"-m", "server"}, std::nullopt},
      {guardHome() / "proj/.venv/bin/mcp-server-x", {"--stdio"}, std::nullopt},
      {guardHome() / "bun-fun/mcp-server", {}, std::nullopt},
      {"/opt/acme/bin/acme-mcp", {"--stdio"}, std::nullopt},
      {"/usr/local/bin/uv", {"run", "--python", venvPython, guardHome() / "proj/server.py"}, std::nullopt},
      {"/usr/local/bin/uv", {"run", "--with", "mcp[cli]", "--with-editable", guardHome() / "proj", "mcp", "run",
                             guardHome() / "proj/server.py"},
       std::nullopt},
      {"/usr/bin/go", {"run", guardHome() / "proj/cmd/server"}, std::nullopt},
      {"/usr/bin/go", {"run", "golang.org/x/tools/gopls@latest", "mcp"}, std::nullopt},
      {"/usr/bin/go", {"run", "-tags=mcp", guardHome() / "proj/cmd/server", "--port", "0"}, std::nullopt},
      {"/usr/bin/gopls", {"mcp"}, std::nullopt},
      {"/usr/bin/gopls", {"-rpc.trace", "mcp", "-instructions"}, std::nullopt},
      // Not the user's: hidden, temporary and download folders, and Kestro's own.
      {guardHome() / ".cache/x/server", {}, Error{Kind::notInAllowedRoot, guardHome() / ".cache/x/server"}},
      {guardHome() / "Downloads/server", {}, Error{Kind::notInAllowedRoot, guardHome() / "Downloads/server"}},
      {guardHome() / "tmp/server", {}, Error{Kind::notInAllowedRoot, guardHome() / "tmp/server"}},
      {"/tmp/.venv/bin/python", {}, Error{Kind::notInAllowedRoot, "/tmp/.venv/bin/python"}},
      {guardHome() / ".local/share/Kestro/server", {}, Error{Kind::notInAllowedRoot, guardHome() / ".local/share/Kestro/server"}},
      {"/usr/local/bin/uv", {"run", "--with-editable", "/tmp/x", "server.py"},
       Error{Kind::notUsersFolder, "/tmp/x", Family::linkerOrMalformed, "uv run"}},
      // go and gopls run nothing else.
      {"/usr/bin/go", {"generate", "./..."}, Error{Kind::commandNotAccepted, "generate", Family::linkerOrMalformed, "go",
                                                   Effect::notAccepted,
                                                   "only go run, which runs a folder of the user's or a module of its "
                                                   "proxy, is"}},
      {"/usr/bin/go", {"run", "-exec", "/tmp/x", "./cmd/server"}, option("go run", "-exec", Effect::runsCode)},
      {"/usr/bin/go", {"run", "cmd/vet"}, Error{Kind::notFromRegistry, "cmd/vet", Family::packageSource, "go run",
                                                Effect::notAccepted, "one of the toolchain's own packages"}},
      {"/usr/bin/go", {"run", "/usr/lib/go/src/cmd/vet"}, Error{Kind::libraryScript, "/usr/lib/go/src/cmd/vet"}},
      {"/usr/bin/go", {"run", "/tmp/x"}, Error{Kind::notUsersFolder, "/tmp/x", Family::linkerOrMalformed, "go run"}},
      {"/usr/bin/gopls", {"mcp", "-listen=0.0.0.0:8092"}, option("gopls mcp", "-listen", Effect::listener)},
  });
  // Variables that choose a Python are not refused for their names alone: these two point into a
  // project of the home and must pass.
  EXPECT_EQ(MCPCommandValidator::refusedEnvironment(MCPStringMap{{"VIRTUAL_ENV", guardHome() / "proj/.venv"},
                                                                 {"UV_PYTHON", venvPython}},
                                                    guardHome().view()),
            std::nullopt);
}

// A bare command is found on the search path among the folders that may hold programs.
TEST(CommandGuard, SearchPathFolders) {
  const MCPCommandValidator::FileView& view = guardHome().view();
  // Seven entries, each there for a reason: two folders of the user's programs, a temporary one,
  // the downloads, a relative one, and /usr/bin twice.
  const std::string path = guardHome() / ".local/bin" + ":/tmp/bin:" + guardHome() / "Downloads" + ":relative:" +
                           guardHome() / ".nvm/versions/node/v22/bin" + ":/usr/bin:/usr/bin";
  // Three of the seven remain. /tmp/bin, Downloads and "relative" are dropped and the second
  // /usr/bin is merged into the first. The order of the path is kept, because it decides which of
  // two programs with the same name is found.
  EXPECT_EQ(MCPCommandValidator::programFoldersOf(path, view),
            (std::vector<std::string>{guardHome() / ".local/bin", guardHome() / ".nvm/versions/node/v22/bin", "/usr/bin"}));
  // Checks the first place only; the rest of the list may grow without touching this test.
  EXPECT_EQ(MCPCommandValidator::usersProgramFolders(guardHome().path()).front(), guardHome() / ".local/bin");
}

// Every reason says what the refused thing is.
TEST(CommandGuard, ReasonsSayWhatIsRefused) {
  // These errors are built by hand and never pass through the validator, so this test pins the
  // wording alone: program, "option", the text shown, then the effect's phrase. A changed phrase
  // fails here and not in the tables, which compare errors rather than sentences.
  EXPECT_EQ(option("time", "-o", Effect::writesFile).reason(), "time option -o writes a file of the entry's choosing");
  EXPECT_EQ(option("setpriv", "--reuid", Effect::otherAccount).reason(),
            "setpriv option --reuid runs the server as another account");
  // The quoted value is already part of the shown text; the reason adds no quotes of its own to an
  // option.
  EXPECT_EQ(option("docker run", "-v '/:/host'", Effect::mountsRoot).reason(),
            "docker run option -v '/:/host' mounts the host's root folder into the container");
  EXPECT_EQ(option("podman run", "-u '0'", Effect::rootUser).reason(), "podman run option -u '0' runs the container as root");
  EXPECT_EQ(option("java", "-javaagent", Effect::loadsCode).reason(),
            "java option -javaagent loads code of its own into the program");
  EXPECT_EQ(option("python", "-W 'ignore::os.X'", Effect::importsModule).reason(),
            "python option -W 'ignore::os.X' imports the module it names");
  // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas inside Error{...} would otherwise split the macro's arguments.
  EXPECT_EQ((Error{Kind::programText, "BEGIN{}", Family::linkerOrMalformed, "awk"}).reason(),
            "awk program text 'BEGIN{}' runs as code: refused for safety");
  // Here the text is the path and the program is named as the one that would create it, so the
  // sentence needs both fields filled.
  EXPECT_EQ((Error{Kind::createsFile, "/etc/nologin", Family::linkerOrMalformed, "flock"}).reason(),
            "'/etc/nologin' does not exist, and flock would create it: refused for safety");
  // No program is given, and the sentence manages without one: the path alone is the ground for
  // refusal.
  EXPECT_EQ((Error{Kind::importFile, "/h/.cursor/mcp.json"}).reason(),
            "'/h/.cursor/mcp.json' is the file the entry was imported from, which holds the entry's own text, never "
            "its program, script or settings: refused for safety");
  // A refusal of the entry's own environment is a type of its own. Its sentence matches the one
  // for a variable from an env file, apart from the "set in" part, as there is no file to name.
  EXPECT_EQ((MCPEnvRefusal{"SSLKEYLOGFILE", Family::secretsOut}).reason(),
            "environment variable 'SSLKEYLOGFILE' is not allowed (it makes the server write the secrets of its "
            "connections to a file)");
  EXPECT_EQ((MCPEnvRefusal{"DOCKER_HOST", Family::containerDaemon}).reason(),
            "environment variable 'DOCKER_HOST' is not allowed (it points a container runner at another daemon, "
            "registry or configuration)");
}

}  // namespace
}  // namespace kestro
