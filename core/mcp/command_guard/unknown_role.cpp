// A program the guard does not know (a server the user installed, what go run builds, an image's
// own program) does with ordinary arguments what the user chose when they switched the entry on;
// what it must not be handed is a command. A path to an executable file (also as an option's
// value) makes it a launcher; a shell named anywhere inside an argument ("--exec=/bin/sh -c …",
// "-wrapper sh,-c", "-Fsh"), or an interpreter followed by its inline-code option ("python -c
// …"), is a command as a string. A bare word that names another installed program ("--browser
// chromium") is a value.
#include "core/mcp/command_guard/folders.h"
#include "core/mcp/command_guard/roles.h"
#include "core/text/text.h"

namespace kestro::command_guard {

namespace {

using Kind = Error::Kind;

// The words of an argument a program could hand on as a command: split at blanks, commas, "=",
// ":", quotes and a shell's operators, and the value attached to a short option ("-Fsh" -> "sh").
std::vector<std::string> wordsIn(const std::string& argument) {
  std::vector<std::string> words;
  std::string current;
  for (char c : argument) {
    if (std::string_view(" \t\n\r,=:'\"`;|&()<>").find(c) != std::string_view::npos) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  if (argument.size() > 2 && argument[0] == '-' && argument[1] != '-') words.push_back(argument.substr(2));
  return words;
}

// Whether an argument is a path to a program the server could start: an executable file, or
// without a view of the files, a program the guard knows.
bool namesProgramPath(const std::string& argument, const std::string& folder, const FileView& view) {
  if (argument.empty() || argument[0] == '-' || argument.find('/') == std::string::npos) return false;
  if (view.isExecutable) return view.isExecutable(locatedIn(argument, folder));
  return argument[0] == '/' && profileByName(argument, view) != nullptr;
}

// The row of a word that names a program: a path by what it leads to (a folder or data file
// named "fish" or "bash-5.2" is no program), else a bare name by its name. Inside a container
// nothing of this machine's files tells: every word by its name.
const Profile* profileOfWord(const std::string& word, const Frame& frame, Chain& chain) {
  if (word.empty() || word[0] == '-') return nullptr;
  if (word.find('/') == std::string::npos || frame.inContainer) return profileNamed(canonicalName(word));
  const FileView& view = chain.view();
  if (!view.isExecutable) return word[0] == '/' ? profileByName(word, view) : nullptr;
  const std::string located = locatedIn(word, frame.folder);
  return view.isExecutable(located) ? chain.profileAt(located) : nullptr;
}

bool plainCode(const std::string& word) {
  return word == "-c" || word == "-e" || word == "-E" || text::startsWith(word, "--command") ||
         text::startsWith(word, "--eval");
}

// Whether a word is an inline-code or debugger option of an interpreter ("-c", "-e", "--eval=").
bool isCodeOption(const Profile& interpreter, const std::string& word) {
  if (plainCode(word)) return true;
  const Reading reading = readOptions({word}, 0, interpreter.options);
  return reading.refused &&
         (reading.refusal.kind == Refusal::Kind::inlineCode || reading.refusal.kind == Refusal::Kind::debugger);
}

bool isOption(const std::string& argument) { return argument.size() >= 2 && argument[0] == '-'; }

}  // namespace

Outcome readUnknown(const Frame& frame, Chain& chain) {
  const Args& args = frame.args;
  if (!frame.inContainer) {
    for (const std::string& argument : args) {
      bool names = namesProgramPath(argument, frame.folder, chain.view());
      const std::size_t equals = argument.find('=');
      if (!names && isOption(argument) && equals != std::string::npos)
        names = namesProgramPath(argument.substr(equals + 1), frame.folder, chain.view());
      if (names) return Error{Kind::launcher, lastComponent(frame.program)};
    }
  }
  std::vector<std::pair<std::string, std::size_t>> words;  // each word and the argument it is in
  for (std::size_t i = 0; i < args.size(); ++i) {
    for (std::string& word : wordsIn(args[i])) words.emplace_back(std::move(word), i);
  }
  for (std::size_t k = 0; k < words.size(); ++k) {
    const Profile* profile = profileOfWord(words[k].first, frame, chain);
    if (profile == nullptr) continue;
    if (profile->role == Role::shell) return Error{Kind::commandString, args[words[k].second]};
    if (profile->role == Role::interpreter && k + 1 < words.size() && isCodeOption(*profile, words[k + 1].first))
      return Error{Kind::commandString, args[words[k + 1].second]};
  }
  return runsNothing();
}

}  // namespace kestro::command_guard
