// Wrappers: programs that run another with the rest of their arguments. Each may be given only
// options that change how that program runs (its environment, its priority, its time limit, its
// buffering, a virtual display), never what the wrapper writes, whom the program runs as, the
// name it runs under, a listener, or other processes: every such option is refused by what it
// does. The program they run is read in turn.
#include "core/mcp/command_guard/programs.h"

#include <algorithm>

#include "core/text/text.h"

namespace kestro::command_guard {

namespace {

bool allDigits(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// xvfb-run hands its server arguments to Xvfb split at blanks: accepted when they are screen
// settings only ("-screen 0 1280x1024x24", "-ac", "+extension GLX", "-nolisten tcp"), never a
// listener, an authority file or any other of Xvfb's options.
bool moreThanScreenSettings(std::string_view arguments, const FileView&) {
  std::vector<std::string> words;
  for (std::string& word : text::split(arguments, ' '))
    for (std::string& part : text::split(word, '\t'))
      if (!part.empty()) words.push_back(std::move(part));
  const auto geometry = [](std::string_view value) {
    const std::vector<std::string> sizes = text::split(value, 'x', true);
    return (sizes.size() == 2 || sizes.size() == 3) && std::all_of(sizes.begin(), sizes.end(), allDigits);
  };
  const auto extensionName = [](std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "-ac") continue;
    if (word == "-screen" && i + 2 < words.size() && allDigits(words[i + 1]) && geometry(words[i + 2])) {
      i += 2;
      continue;
    }
    if ((word == "+extension" || word == "-extension") && i + 1 < words.size() && extensionName(words[i + 1])) {
      ++i;
      continue;
    }
    if (word == "-nolisten" && i + 1 < words.size() && words[i + 1] == "tcp") {
      ++i;
      continue;
    }
    return true;
  }
  return false;
}

}  // namespace

const std::vector<Profile>& wrapperRows() {
  static const std::vector<Profile> rows = {
      // GNU env (coreutils 9: "+a:C:iS:u:v0"): a lone "-" and NAME=value operands before the
      // program, judged like the entry's environment; -C moves the folder it runs in.
      {.name = "env",
       .role = Role::wrapper,
       .options = Options("0iu:vC:",
                          {"ignore-environment", "null", "unset=", "chdir=", "block-signal?", "default-signal?",
                           "ignore-signal?", "list-signal-handling", "debug", "help", "version"},
                          {{"S split-string", kInlineCode}, {"a argv0", Effect::posesAs}}),
       .takesAssignments = true,
       .folderOptions = {"C", "chdir"}},
      {.name = "nohup", .role = Role::wrapper, .options = Options("", {"help", "version"})},
      {.name = "stdbuf", .role = Role::wrapper, .options = Options("i:o:e:", {"input=", "output=", "error=", "help", "version"})},
      {.name = "setsid", .role = Role::wrapper, .options = Options("cfw", {"ctty", "fork", "wait", "help", "version"})},
      {.name = "xargs",
       .role = Role::wrapper,
       .options = Options("0E:e::I:i::L:l::n:oprs:txP:d:",
                          {"null", "delimiter=", "eof?", "replace?", "max-lines?", "max-args=", "open-tty",
                           "interactive", "no-run-if-empty", "max-chars=", "show-limits", "verbose", "exit",
                           "max-procs=", "help", "version"},
                          {{"a arg-file", Effect::argumentsFromFile}})},
      {.name = "timeout",
       .role = Role::wrapper,
       .options = Options("k:s:v", {"kill-after=", "signal=", "preserve-status", "foreground", "verbose", "help", "version"}),
       .leadingOperands = 1},
      // nice also reads the old "-5" form of its adjustment.
      {.name = "nice", .role = Role::wrapper, .options = Options("n:0123456789", {"adjustment=", "help", "version"})},
      // flock FILE: a lock file it creates when it is missing; "FILE -c COMMAND" runs a shell.
      {.name = "flock",
       .role = Role::wrapper,
       .options = Options("sexnoFuw:E:hV",
                          {"shared", "exclusive", "unlock", "nonblock", "nb", "timeout=", "wait=", "conflict-exit-code=",
                           "close", "no-fork", "verbose", "help", "version"},
                          {{"c command", Effect::runsCode}}),
       .leadingOperands = 1,
       .lockFile = true},
      {.name = "setpriv",
       .role = Role::wrapper,
       .options = Options("hV", {"nnp", "no-new-privs", "pdeathsig=", "landlock-access=", "landlock-rule=", "help", "version"},
                          {{"reuid regid ruid euid rgid egid groups init-groups clear-groups keep-groups", Effect::otherAccount},
                           {"inh-caps ambient-caps bounding-set securebits selinux-label apparmor-profile seccomp-filter "
                            "ptracer",
                            Effect::privileges}})},
      {.name = "ionice",
       .role = Role::wrapper,
       .options = Options("c:n:thV", {"class=", "classdata=", "ignore", "help", "version"},
                          {{"p P u pid pgid uid", Effect::otherProcesses}})},
      {.name = "chrt",
       .role = Role::wrapper,
       .options = Options("abdefiomrRvT:P:D:hV",
                          {"all-tasks", "batch", "deadline", "ext", "fifo", "idle", "other", "rr", "reset-on-fork", "max",
                           "verbose", "sched-runtime=", "sched-period=", "sched-deadline=", "help", "version"},
                          {{"p pid", Effect::otherProcesses}}),
       .leadingOperands = 1},
      {.name = "taskset",
       .role = Role::wrapper,
       .options = Options("achV", {"all-tasks", "cpu-list", "help", "version"}, {{"p pid", Effect::otherProcesses}}),
       .leadingOperands = 1},
      // GNU time: its report goes to the server's error stream, never to a file, in its own words.
      {.name = "time",
       .role = Role::wrapper,
       .options = Options("pqv", {"portability", "quiet", "verbose", "help", "version"},
                          {{"o output a append", Effect::writesFile}, {"f format", Effect::writesText}})},
      {.name = "prlimit",
       .role = Role::wrapper,
       .options = Options("o:c::d::e::f::i::l::m::n::q::r::s::t::u::v::x::y::hV",
                          {"output=", "noheadings", "raw", "verbose", "as?", "core?", "cpu?", "data?", "fsize?", "locks?",
                           "memlock?", "msgqueue?", "nice?", "nofile?", "nproc?", "rss?", "rtprio?", "rttime?",
                           "sigpending?", "stack?", "help", "version"},
                          {{"p pid", Effect::otherProcesses}})},
      // Debian's xvfb-run: a virtual display for a server that drives a browser or a window, its
      // server arguments screen settings only.
      {.name = "xvfb-run",
       .role = Role::wrapper,
       .options = Options("adn:w:s:p:",
                          {"auto-servernum", "auto-display", "server-num=", "wait=", "server-args=", "xauth-protocol="},
                          {{"e error-file f auth-file", Effect::writesFile}, {"l listen-tcp", Effect::listener}}),
       .valueRules = {refusesValue("s", Effect::notAccepted, moreThanScreenSettings),
                      refusesValue("server-args", Effect::notAccepted, moreThanScreenSettings)}},
  };
  return rows;
}

}  // namespace kestro::command_guard
