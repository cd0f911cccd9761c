// The guard's sentences: the reason a refused server shows, each saying what the refused thing is.
#include <string>

#include "core/mcp/command_guard/packages.h"
#include "core/mcp/mcp_command_validator.h"

namespace kestro {

namespace {

// Turns a refusal that has already been decided into one English sentence for the user.
// familyReason and effectPhrase map an enum value to a fragment, and the two reason() methods set
// such fragments into whole sentences, MCPCommandValidationError's by its kind. What text,
// program, detail, effect and environment mean depends on that kind, so whoever builds an error
// must fill the fields its sentence reads. The switches have no default, which lets a compiler
// warn about an enumerator without a case; the return after each switch answers for a value that
// no case names.
std::string familyReason(MCPEnvFamily family) {
  switch (family) {
    case MCPEnvFamily::linkerOrMalformed: return "dynamic-linker override or malformed";
    case MCPEnvFamily::codeLoader: return "it makes a program load or run code from elsewhere";
    case MCPEnvFamily::packageSource: return "it changes where a package runner fetches packages from, or how it runs them";
    case MCPEnvFamily::trustAnchor: return "it changes which certificates the server's downloads trust";
    case MCPEnvFamily::configPlace:
      return "it moves the home or configuration folders, where runners read settings that can name other code";
    case MCPEnvFamily::programPlace: return "it names a program or program folder outside the system's program folders";
    case MCPEnvFamily::systemPlace:
      return "its value is under /proc, /dev or /sys, where the server's own environment and streams are files";
    case MCPEnvFamily::ownPlace: return "its value is in Kestro's own folders, which hold the entry's own text";
    case MCPEnvFamily::importFile:
      return "its value is the file the entry was imported from, which holds the entry's own text";
    case MCPEnvFamily::containerDaemon:
      return "it points a container runner at another daemon, registry or configuration";
    case MCPEnvFamily::secretsOut: return "it makes the server write the secrets of its connections to a file";
  }
  // One bare word, so that the parenthesis around it still closes a readable sentence: "... is not
  // allowed (malformed)".
  return "malformed";
}

// Each phrase starts with a verb and has no full stop, because it ends a sentence whose subject is
// the option: program "uv", text "--index" and packageSource give "uv option --index names a
// package source". A new phrase must fit the same place.
std::string effectPhrase(MCPOptionEffect effect) {
  switch (effect) {
    case MCPOptionEffect::notAccepted: return "is not accepted";
    case MCPOptionEffect::runsCode: return "runs a command or code of its own";
    case MCPOptionEffect::packageSource: return "names a package source";
    case MCPOptionEffect::trust: return "changes which certificates the server's downloads trust";
    case MCPOptionEffect::writesFile: return "writes a file of the entry's choosing";
    case MCPOptionEffect::writesText: return "writes text of the entry's choosing";
    case MCPOptionEffect::otherAccount: return "runs the server as another account";
    case MCPOptionEffect::privileges: return "changes the server's privileges or confinement";
    case MCPOptionEffect::posesAs: return "starts the program under another name";
    case MCPOptionEffect::listener: return "opens a listener others can reach";
    case MCPOptionEffect::otherProcesses: return "acts on other running processes";
    case MCPOptionEffect::argumentsFromFile: return "reads the program's arguments from a file";
    case MCPOptionEffect::importsModule: return "imports the module it names";
    case MCPOptionEffect::codeElsewhere: return "reads compiled code from a folder of the entry's choosing";
    case MCPOptionEffect::loadsCode: return "loads code of its own into the program";
    case MCPOptionEffect::codeFromElsewhere: return "loads code from a temporary or download folder";
    case MCPOptionEffect::otherDaemon: return "talks to another daemon or reads another configuration";
    case MCPOptionEffect::hostNetwork: return "gives the container the host's network";
    case MCPOptionEffect::hostNamespace: return "shares one of the host's namespaces with the container";
    case MCPOptionEffect::rootUser: return "runs the container as root";
    case MCPOptionEffect::allInterfaces: return "publishes a port of the container on every network interface";
    case MCPOptionEffect::entrypoint: return "replaces the image's own program";
    case MCPOptionEffect::hostPrivilege: return "gives the container the host's devices or privileges";
    case MCPOptionEffect::mountsRoot: return "mounts the host's root folder into the container";
    case MCPOptionEffect::mountsHome: return "mounts the whole home folder into the container";
    case MCPOptionEffect::mountsSystemFolder: return "mounts one of the system's folders into the container";
    case MCPOptionEffect::mountsDaemonSocket:
      return "mounts the container daemon's socket, through which it runs any container, into the container";
    case MCPOptionEffect::mountsOwnFolder:
      return "mounts Kestro's own folders, which hold the entry's own text, into the container";
    case MCPOptionEffect::mountsImportFile: return "mounts the file the entry was imported from into the container";
  }
  // The same words as notAccepted: the sentence stays whole and claims no effect that isn't known.
  return "is not accepted";
}

}  // namespace

// Key LD_PRELOAD with linkerOrMalformed reads "environment variable 'LD_PRELOAD' is not allowed
// (dynamic-linker override or malformed)". Only the key is told, never the variable's value, which
// may be a secret and would otherwise reach wherever the reason is shown.
std::string MCPEnvRefusal::reason() const {
  return "environment variable '" + key + "' is not allowed (" + familyReason(family) + ")";
}

// The sentence is for people: text goes in as it stands, so code that needs the parts should read
// kind and the fields instead of taking the sentence apart. Kinds that name a program, option or
// variable in their own way leave the quoted form unused.
std::string MCPCommandValidationError::reason() const {
  const std::string quoted = "'" + text + "'";
  switch (kind) {
    case Kind::notAbsolute: return "command must be an absolute path: " + quoted;
    case Kind::notInAllowedRoot: return "command not in allowlisted root (system bin or app bundle): " + quoted;
    case Kind::shellInterpreterArg: return "shell '-c'/'-e' style args are refused for safety: " + quoted;
    case Kind::switchesUser: return "commands that run as another user are refused for safety: " + quoted;
    case Kind::tooManyPrograms:
      // The number comes from the constant, so the sentence stays true when the limit changes.
      return "commands that wrap more than " + std::to_string(MCPCommandValidator::maxPrograms) +
             " programs are refused for safety: " + quoted;
    case Kind::systemTool: return quoted + " is one of the system's own programs, not an MCP server: refused for safety";
    // Here text is the variable's key alone and environment its family. Going through
    // MCPEnvRefusal makes a variable refused in a command read exactly like one refused in the
    // entry's environment.
    case Kind::environmentKey: return MCPEnvRefusal{text, environment}.reason();
    case Kind::libraryScript:
      return quoted + " is a stock module or tool from the system's library folders, not an MCP server: refused for "
                      "safety";
    // systemPlace, ownFile and importFile have counterparts in MCPEnvFamily. These sentences speak
    // of a path in the command, familyReason's of a variable's value, so a change to what such a
    // place is said to hold belongs in both.
    case Kind::systemPlace:
      return quoted + " reaches into /proc, /dev or /sys, where the server's own environment and streams are files, "
                      "never its program, script or settings: refused for safety";
    // readUnknown puts the last component of the receiving program's path in text, not the
    // argument that names the other program.
    case Kind::launcher:
      return quoted + " is given a program to run, and Kestro can't tell how it would run it: refused for safety";
    case Kind::debugger:
      return quoted + " opens a debugger, through which whoever reaches it can run code in the server: refused for "
                      "safety";
    // The one kind that reads effect; program, text and phrase follow each other without quotes.
    case Kind::optionNotAccepted: return program + " option " + text + " " + effectPhrase(effect);
    case Kind::ownFile:
      return quoted + " is in Kestro's own folders, which hold the entry's own text, never its program, script or "
                      "settings: refused for safety";
    case Kind::importFile:
      return quoted + " is the file the entry was imported from, which holds the entry's own text, never its program, "
                      "script or settings: refused for safety";
    // readUnknown gives the whole argument in which it found the shell or the code option: for the
    // arguments "-wrapper" and "sh,-c" the sentence quotes 'sh,-c', not just "sh".
    case Kind::commandString:
      return quoted + " hands a shell or inline code to a program Kestro can't read: refused for safety";
    // detail has to finish the sentence after the colon, verb included, as a row's
    // acceptedCommands does: "go command build is not accepted: only go run, which ..., is".
    case Kind::commandNotAccepted: return program + " command " + text + " is not accepted: " + detail;
    case Kind::notFromRegistry:
      // A detail that is given wins; an empty one means the description is worked out from the
      // package text by sourceOf. Either must read well between "is" and the comma.
      return program + " package " + quoted + " is " + (detail.empty() ? command_guard::sourceOf(text) : detail) +
             ", not a package of the registry: refused for safety";
    case Kind::noProgram:
      return quoted + " is given nothing to run, and would start a shell that reads the server's input: refused for "
                      "safety";
    case Kind::runnerInFolder:
      return quoted + " would start in a folder the entry names and read that folder's settings, which can name other "
                      "packages: refused for safety";
    case Kind::programText: return program + " program text " + quoted + " runs as code: refused for safety";
    case Kind::envFileKey:
      // text is the key and detail the settings file that sets it. MCPEnvRefusal has no place for
      // the file, so the sentence is built here, with the same family phrase.
      return "environment variable '" + text + "' set in '" + detail + "' is not allowed (" + familyReason(environment) +
             ")";
    case Kind::unreadableFile:
      return quoted + " can't be read as a settings file, so what it sets can't be judged: refused for safety";
    case Kind::createsFile:
      // text is the missing path and program the one that would create it; an empty program would
      // leave a gap in mid-sentence.
      return quoted + " does not exist, and " + program + " would create it: refused for safety";
    case Kind::notUsersFolder:
      // The kind doesn't record which sort of folder it was, so the parenthesis lists them all.
      return program + " is given " + quoted +
             ", which is no folder of the user's own (a system, temporary or download folder, or Kestro's own): "
             "refused for safety";
  }
  // Leaving the function without a return would be undefined behaviour; the bare text at least
  // shows what was refused.
  return text;
}

}  // namespace kestro
