#pragma once
// One entry read as the chain of programs it starts: the command, then whatever each program runs
// next (a wrapper's program, a runner's package, an interpreter's script, a container's words),
// one at a time and within a bound. Each program is found in the table by what it is and read by
// the function of its role (roles.h), which says what it runs next or why it is refused.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/mcp/command_guard/programs.h"

namespace kestro::command_guard {

// One program to read: its text, its own arguments, whether it is a path (a package, a command a
// runner looks up, or an applet is a name), and the folder it runs in when a wrapper or runner
// moved it there (env -C, uv --directory; empty: the folder the server inherits).
struct Frame {
  std::string program;
  Args args;
  bool isPath = true;
  // Known already (a runner's own script run by an interpreter): read as this, wherever it is.
  const Profile* profile = nullptr;
  std::string folder = {};
  // A name looked up among the program folders, as a runner finds its command or package there.
  bool foundByName = false;
  // A busybox applet: a name of the system's own.
  bool systemName = false;
  // Read as a program the guard does not know (what go run builds, the words after an image),
  // whatever it is called.
  bool unknown = false;
  // Its words name programs inside a container, not on this machine.
  bool inContainer = false;
};

// What reading one program yields: why it is refused, or what it runs next (nothing, or one
// program; a refused one is never run).
using Outcome = std::variant<Error, std::vector<Frame>>;
inline Outcome runsNothing() { return std::vector<Frame>{}; }
inline Outcome runs(Frame next) {
  std::vector<Frame> frames;
  frames.push_back(std::move(next));
  return frames;
}

// A refused option as its reason tells it: inline code and debuggers by their own sentences, a
// runner's code and every effect as that program's option ("npx option --registry names a
// package source").
Error refusalOf(const std::string& shown, Refusal refusal, const Profile* profile);

class Chain {
 public:
  Chain(std::string_view command, const Args& args, std::vector<std::string> roots, const FileView& view);

  // The whole chain read, then every argument judged for the places that hold the entry's own
  // text: none when it may start.
  std::optional<Error> run();

  // The arguments with each program a wrapper runs that is written as a bare name put as `find`
  // finds it, wrapper after wrapper from the command on.
  MCPCommandValidator::FoundPrograms findWrapped(Args args, const MCPCommandValidator::ProgramFinder& find);

  const FileView& view() const { return view_; }
  // An absolute path below an allowed root or in one of the user's program places, without "..".
  std::optional<Error> checkPath(const std::string& program) const;
  // The row of a program at a path: by its names, else by being the same file as a program the
  // guard knows in the program folders (a hard link under any name).
  const Profile* profileAt(const std::string& program);
  // Where a bare name leads among the program folders; none without a view of the files.
  std::optional<std::string> foundInProgramFolders(const std::string& name) const;
  // Arguments a wrapper or runner runs from another folder: judged from there too.
  void judgeFrom(std::string folder, Args args) { movedFolders_.emplace_back(std::move(folder), std::move(args)); }
  // The values of options a row's value rules judge: the first refused.
  std::optional<Error> judgeValues(const Profile& profile, const Reading& reading, const Args& args,
                                   const std::string& folder) const;
  // A frame read by a row (a subcommand's, or the runner a module or script is).
  Outcome readWith(const Profile& profile, const Frame& frame);

 private:
  Outcome readFrame(const Frame& frame);
  std::optional<Error> placesOfTheEntry() const;
  const std::map<MCPCommandValidator::FileIdentity, const Profile*>& knownIdentities();

  std::string command_;
  const Args& args_;
  std::vector<std::string> roots_;
  const FileView& view_;
  std::vector<Frame> pending_;
  std::vector<std::pair<std::string, Args>> movedFolders_;
  std::optional<std::map<MCPCommandValidator::FileIdentity, const Profile*>> identities_;
};

}  // namespace kestro::command_guard
