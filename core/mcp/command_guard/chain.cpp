/*
 * Reads a command and its arguments as a chain of programs and answers with the first reason to
 * refuse it, or nothing. run keeps a stack of frames: readFrame finds a program's profile by path,
 * name or file identity, readWith hands it to the reader of its role, and the frames that come
 * back go on the stack. Arguments recorded through judgeFrom as run from another folder are judged
 * by placesOfTheEntry after the last frame. findWrapped is a separate walk that only fills in
 * paths for bare program names behind wrappers.
 */
#include "core/mcp/command_guard/chain.h"

#include <algorithm>

#include "core/mcp/command_guard/environment.h"
#include "core/mcp/command_guard/folders.h"
#include "core/mcp/command_guard/roles.h"
#include "core/text/text.h"

namespace kestro::command_guard {

using Kind = Error::Kind;

Error refusalOf(const std::string& shown, Refusal refusal, const Profile* profile) {
  const std::string program = profile ? profile->name : std::string();
  switch (refusal.kind) {
    case Refusal::Kind::debugger: return Error{Kind::debugger, shown};
    case Refusal::Kind::effect:
      return Error{Kind::optionNotAccepted, shown, Family::linkerOrMalformed, program, refusal.effect};
    case Refusal::Kind::inlineCode:
      // A runner's option that runs a command or a shell is told as the runner's option.
      if (profile && (profile->role == Role::packageRunner || profile->role == Role::containerRunner ||
                      profile->role == Role::server))
        return Error{Kind::optionNotAccepted, shown, Family::linkerOrMalformed, program, Effect::runsCode};
      break;
    case Refusal::Kind::none: break;
  }
  // Inline code of the other roles ends here, and so does inline code when no profile is given.
  // Kind::none does too, so asking about an option that is not refused still yields an error.
  return Error{Kind::shellInterpreterArg, shown};
}

// `args` and `view` are kept as references and must outlive the chain; the command and the roots
// are its own copies.
Chain::Chain(std::string_view command, const Args& args, std::vector<std::string> roots, const FileView& view)
    : command_(command), args_(args), roots_(std::move(roots)), view_(view) {}

std::optional<Error> Chain::run() {
  pending_.push_back({command_, args_, true});
  int read = 0;
  while (!pending_.empty()) {
    // Counts programs read: with a bound of 3, three frames are read and a fourth is refused. This
    // also ends a chain that keeps naming further programs. The error shows the entry's command,
    // not the program reached.
    if (++read > MCPCommandValidator::maxPrograms) return Error{Kind::tooManyPrograms, command_};
    Frame frame = std::move(pending_.back());
    pending_.pop_back();
    Outcome outcome = readFrame(frame);
    if (Error* refused = std::get_if<Error>(&outcome)) return std::move(*refused);
    for (Frame& next : std::get<std::vector<Frame>>(outcome)) pending_.push_back(std::move(next));
  }
  // Comes last because movedFolders_ is filled while frames are read; a refusal found in the chain
  // therefore wins over one for a place.
  return placesOfTheEntry();
}

// Rewrites `args` in place. For /usr/bin/env with the arguments "node" and "server.js", the
// program is at index 0, "node" becomes the path `find` gives, and the next round takes that path
// as the program with its arguments from index 1. The walk stops at a program that is not a
// wrapper or when a wrapper's arguments cannot be read.
MCPCommandValidator::FoundPrograms Chain::findWrapped(Args args, const MCPCommandValidator::ProgramFinder& find) {
  std::string program = command_;
  std::size_t from = 0;
  for (int read = 0; read < MCPCommandValidator::maxPrograms; ++read) {
    const Profile* profile = text::startsWith(program, "/") ? profileAt(program) : nullptr;
    if (profile == nullptr || profile->role != Role::wrapper) break;
    const Args own(args.begin() + static_cast<std::ptrdiff_t>(std::min(from, args.size())), args.end());
    const std::variant<Wrapped, Error> wrapped = readWrapperArguments(*profile, own, {}, *this);
    if (!std::holds_alternative<Wrapped>(wrapped)) break;
    // The reader saw only the words from `from` on, so its index is shifted to one in `args`.
    const std::size_t at = from + std::get<Wrapped>(wrapped).program;
    if (at >= args.size()) break;
    std::string& name = args[at];
    if (!name.empty() && name.find('/') == std::string::npos) {
      std::optional<std::string> found = find(name);
      // A name that cannot be found ends the walk and is handed back; the names found before it
      // stay replaced.
      if (!found) return {std::move(args), name};
      name = std::move(*found);
    }
    program = name;
    from = at + 1;
  }
  return {std::move(args), std::nullopt};
}

// Nothing of /proc, /sys, /dev's views of the process, Kestro's own folders or the import file
// as the program or in any argument, as written or where it resolves: relative paths from the
// inherited folder, and after an env -C from its folder too.
std::optional<Error> Chain::placesOfTheEntry() const {
  const auto refusedAt = [&](const std::string& text, const std::string& folder) -> std::optional<Error> {
    if (reachesSystemPlace(text, folder, view_)) return Error{Kind::systemPlace, text};
    if (reachesOwnPlace(text, folder, view_)) return Error{Kind::ownFile, text};
    if (reachesImportFile(text, folder, view_)) return Error{Kind::importFile, text};
    return std::nullopt;
  };
  if (auto error = refusedAt(command_, {})) return error;
  for (const std::string& argument : args_)
    if (auto error = refusedAt(argument, {})) return error;
  for (const auto& [folder, arguments] : movedFolders_) {
    for (const std::string& argument : arguments)
      if (auto error = refusedAt(argument, folder)) return error;
  }
  return std::nullopt;
}

std::optional<Error> Chain::checkPath(const std::string& program) const {
  if (!text::startsWith(program, "/")) return Error{Kind::notAbsolute, program};
  // Roots match as plain prefixes, so a root "/opt/tool" without an ending slash would also cover
  // "/opt/tools/x".
  const bool inRoot = std::any_of(roots_.begin(), roots_.end(),
                                  [&](const std::string& root) { return text::startsWith(program, root); });
  // Must come before the root's answer is used: "/usr/bin/../../tmp/x" begins with "/usr/bin/" yet
  // leads elsewhere.
  if (text::contains(program, "/../") || text::endsWith(program, "/..")) return Error{Kind::notInAllowedRoot, program};
  if (inRoot) return std::nullopt;
  const std::string path = text::standardizedPath(program);
  const std::size_t slash = path.rfind('/');
  // A program directly under "/" has its slash at 0 and no folder to judge, so it is refused.
  // Otherwise the folder, not the file, is what must be one of the user's program places.
  if (slash == 0 || slash == std::string::npos || !usersProgramPlace(path.substr(0, slash), view_))
    return Error{Kind::notInAllowedRoot, program};
  return std::nullopt;
}

const Profile* Chain::profileAt(const std::string& program) {
  if (const Profile* profile = profileByName(program, view_)) return profile;
  if (!view_.identity || !text::startsWith(program, "/")) return nullptr;
  const std::optional<MCPCommandValidator::FileIdentity> identity = view_.identity(program);
  if (!identity) return nullptr;
  const auto& known = knownIdentities();
  const auto it = known.find(*identity);
  return it == known.end() ? nullptr : it->second;
}

// The identities of the programs the guard knows in the program folders, found once.
const std::map<MCPCommandValidator::FileIdentity, const Profile*>& Chain::knownIdentities() {
  if (identities_) return *identities_;
  // Set before the folders are read, so an empty result is remembered too and the folders are
  // listed at most once per Chain.
  identities_.emplace();
  if (!view_.folderEntries) return *identities_;
  for (const std::string& folder : view_.programFolders) {
    for (const std::string& name : view_.folderEntries(folder)) {
      const Profile* profile = profileNamed(canonicalName(name));
      if (profile == nullptr) continue;
      // `identity` is called unchecked here because profileAt has already made sure it is set.
      // emplace keeps the first profile when two known names are the same file.
      if (const auto identity = view_.identity(asFolder(folder) + name)) identities_->emplace(*identity, profile);
    }
  }
  return *identities_;
}

std::optional<std::string> Chain::foundInProgramFolders(const std::string& name) const {
  if (!view_.isExecutable || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  // The first folder with an executable of that name wins, so the order of programFolders matters.
  for (const std::string& folder : view_.programFolders) {
    const std::string candidate = asFolder(folder) + name;
    if (view_.isExecutable(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<Error> Chain::judgeValues(const Profile& profile, const Reading& reading, const Args& args,
                                        const std::string& folder) const {
  const auto shown = [&](const OptionValue& given) {
    return optionAsWritten(profile.options, given.name) + " '" + given.value + "'";
  };
  for (const OptionValue& given : reading.values) {
    for (const ValueRule& rule : profile.valueRules) {
      if (rule.option != given.name) continue;
      switch (rule.check) {
        case ValueCheck::program:
          // A bare name gives no place to check, so only a value with a slash goes to checkPath.
          if (given.value.find('/') != std::string::npos)
            if (auto error = checkPath(given.value)) return error;
          break;
        case ValueCheck::usersFolder:
          if (!usersFolder(locatedIn(given.value, folder), view_))
            return Error{Kind::notUsersFolder, given.value, Family::linkerOrMalformed, profile.name};
          break;
        case ValueCheck::envFile: {
          // The process's own files and the entry's own are told as such, once the chain is read.
          const std::string file = locatedIn(given.value, folder);
          if (reachesSystemPlace(file, {}, view_) || reachesOwnPlace(file, {}, view_) ||
              reachesImportFile(file, {}, view_))
            break;
          if (view_.identity && !view_.identity(file)) break;  // a file that is missing sets nothing
          const std::optional<std::string> text = view_.readText ? view_.readText(file) : std::nullopt;
          // Text that cannot be had, even because the view has no reader, is refused rather than
          // passed over.
          if (!text) return Error{Kind::unreadableFile, given.value};
          if (const auto refused = refusedInEnvFile(*text, view_))
            return Error{Kind::envFileKey, refused->first, refused->second, {}, Effect::notAccepted, given.value};
          break;
        }
        case ValueCheck::refuses:
          if (!rule.refuses(given.value, view_)) break;
          if (rule.refusal.kind == Refusal::Kind::effect) return refusalOf(shown(given), rule.refusal, &profile);
          // Shows the whole argument as given. With no profile passed, inline code is told by its
          // own sentence and not as a runner's option.
          return refusalOf(args[given.argument], rule.refusal, nullptr);
      }
    }
  }
  return std::nullopt;
}

// The order matters: a profile already known or a frame marked unknown skips the lookups below,
// checkPath included. A path must pass checkPath even when its program has a profile, and a
// distribution program without a profile is refused.
Outcome Chain::readFrame(const Frame& frame) {
  if (frame.profile) return readWith(*frame.profile, frame);
  if (frame.unknown) return readUnknown(frame, *this);
  if (frame.isPath) {
    if (auto refused = checkPath(frame.program)) return *refused;
    if (const Profile* profile = profileAt(frame.program)) return readWith(*profile, frame);
    if (distributionProgram(frame.program, view_)) return Error{Kind::systemTool, lastComponent(frame.program)};
    return readUnknown(frame, *this);
  }
  // A name: a package, a command a runner looks up, or an applet.
  if (const Profile* profile = profileNamed(canonicalName(frame.program))) return readWith(*profile, frame);
  if (frame.systemName) return Error{Kind::systemTool, frame.program};
  // The name has no profile of its own, so it is turned into a file here, which profileAt can also
  // recognise by identity.
  if (frame.foundByName) {
    if (const std::optional<std::string> found = foundInProgramFolders(frame.program)) {
      if (const Profile* profile = profileAt(*found)) return readWith(*profile, frame);
      if (distributionProgram(*found, view_)) return Error{Kind::systemTool, frame.program};
    }
  }
  return readUnknown(frame, *this);
}

// The first two roles are refused whatever their arguments; for the others the role's reader
// judges the arguments and says what runs next.
Outcome Chain::readWith(const Profile& profile, const Frame& frame) {
  switch (profile.role) {
    case Role::switchesUser: return Error{Kind::switchesUser, frame.program};
    case Role::launcher: return Error{Kind::launcher, lastComponent(frame.program)};
    case Role::wrapper: return readWrapper(profile, frame, *this);
    case Role::packageRunner: return readPackageRunner(profile, frame, *this);
    case Role::containerRunner: return readContainerRunner(profile, frame, *this);
    case Role::server: return readServer(profile, frame, *this);
    case Role::multiCall: return readMultiCall(profile, frame, *this);
    case Role::shell:
    case Role::interpreter: return readCodeRunner(profile, frame, *this);
  }
  // A role without a case ends here as a program that starts nothing more, so a new Role needs a
  // case above.
  return runsNothing();
}

}  // namespace kestro::command_guard
