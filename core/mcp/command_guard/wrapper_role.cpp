#include "core/mcp/command_guard/environment.h"
#include "core/mcp/command_guard/folders.h"
#include "core/mcp/command_guard/roles.h"
#include "core/text/text.h"

namespace kestro::command_guard {

Args tail(const Args& args, std::size_t from) {
  return from >= args.size() ? Args{} : Args(args.begin() + static_cast<std::ptrdiff_t>(from), args.end());
}

std::variant<Wrapped, Error> readWrapperArguments(const Profile& profile, const Args& args, const std::string& folder,
                                                  const Chain& chain) {
  // Any split-string form is refused, whatever parser would read it.
  for (const std::string& argument : args) {
    if (argument == "-S" || text::startsWith(argument, "--split-string")) return refusalOf("-S", kInlineCode, &profile);
  }
  const Reading reading = readOptions(args, 0, profile.options);
  if (reading.refused) {
    // env's split-string in any spelling ("-iS", "--sp=") is reported as "-S".
    const bool split = reading.refusal.kind == Refusal::Kind::inlineCode &&
                       profile.options.shorts[static_cast<unsigned char>('S')].refusal.kind == Refusal::Kind::inlineCode;
    return refusalOf(split ? "-S" : *reading.refused, reading.refusal, &profile);
  }
  if (auto error = chain.judgeValues(profile, reading, args, folder)) return *error;
  Wrapped wrapped{reading.operand, folder};
  for (const OptionValue& given : reading.values) {
    const auto& names = profile.folderOptions;
    if (std::find(names.begin(), names.end(), given.name) != names.end())
      wrapped.folder = locatedIn(given.value, wrapped.folder);
  }
  std::size_t& i = wrapped.program;
  if (profile.takesAssignments) {
    // As env reads them: a lone "-" (an empty environment), then every operand holding "=" sets a
    // variable, whatever it begins with; the first without one is the program.
    if (i < args.size() && args[i] == "-") ++i;
    for (; i < args.size(); ++i) {
      const std::string& assignment = args[i];
      const std::size_t equals = assignment.find('=');
      if (equals == std::string::npos) break;
      const std::string key = assignment.substr(0, equals);
      if (const auto family = refusedVariable(key, std::string_view(assignment).substr(equals + 1), chain.view()))
        return Error{Error::Kind::environmentKey, key, *family};
    }
  }
  if (profile.lockFile && i < args.size()) {
    // flock opens its lock file for writing and creates it when it is missing: only a file that
    // is there already (a lock the user keeps) is given. "FILE -c COMMAND" runs a shell.
    const FileView& view = chain.view();
    if (!view.identity || !view.identity(locatedIn(args[i], wrapped.folder)))
      return Error{Error::Kind::createsFile, args[i], Family::linkerOrMalformed, profile.name};
    if (i + 1 < args.size() && text::startsWith(args[i + 1], "-")) {
      const Reading command = readOptions({args[i + 1]}, 0, profile.options);
      if (command.refused) return refusalOf(*command.refused, command.refusal, &profile);
    }
  }
  i = std::min(i + static_cast<std::size_t>(profile.leadingOperands), args.size());
  return wrapped;
}

Outcome readWrapper(const Profile& profile, const Frame& frame, Chain& chain) {
  const std::variant<Wrapped, Error> read = readWrapperArguments(profile, frame.args, frame.folder, chain);
  if (const Error* error = std::get_if<Error>(&read)) return *error;
  const Wrapped& wrapped = std::get<Wrapped>(read);
  const std::size_t i = wrapped.program;
  if (wrapped.folder != frame.folder) chain.judgeFrom(wrapped.folder, tail(frame.args, i));
  if (i >= frame.args.size()) return runsNothing();
  return runs({frame.args[i], tail(frame.args, i + 1), true, nullptr, wrapped.folder});
}

Outcome readMultiCall(const Profile& profile, const Frame& frame, Chain&) {
  const std::size_t i = readOptions(frame.args, 0, profile.options).operand;
  if (i >= frame.args.size()) return runsNothing();
  Frame applet{frame.args[i], tail(frame.args, i + 1), false, nullptr, frame.folder};
  applet.systemName = true;
  return runs(std::move(applet));
}

}  // namespace kestro::command_guard
