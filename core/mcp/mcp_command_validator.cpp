#include "core/mcp/mcp_command_validator.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <map>
#include <set>
#include <variant>

#include "core/text/text.h"

namespace kestro {

namespace MCPCommandValidator {
namespace {
std::string sourceOf(std::string_view reference);
}  // namespace
}  // namespace MCPCommandValidator

std::string MCPEnvRefusal::reason() const {
  std::string why;
  switch (family) {
    case MCPEnvFamily::linkerOrMalformed: why = "dynamic-linker override or malformed"; break;
    case MCPEnvFamily::codeLoader: why = "it makes a program load or run code from elsewhere"; break;
    case MCPEnvFamily::packageSource:
      why = "it changes where a package runner fetches packages from, or how it runs them";
      break;
    case MCPEnvFamily::trustAnchor: why = "it changes which certificates the server's downloads trust"; break;
    case MCPEnvFamily::configPlace:
      why = "it moves the home or configuration folders, where runners read settings that can name other code";
      break;
    case MCPEnvFamily::programPlace: why = "it names a program or program folder outside the system's program folders"; break;
    case MCPEnvFamily::systemPlace:
      why = "its value is under /proc, /dev or /sys, where the server's own environment and streams are files";
      break;
    case MCPEnvFamily::ownPlace:
      why = "its value is in Kestro's own folders, which hold the entry's own text";
      break;
  }
  return "environment variable '" + key + "' is not allowed (" + why + ")";
}

std::string MCPCommandValidationError::reason() const {
  switch (kind) {
    case Kind::notAbsolute:
      return "command must be an absolute path: '" + text + "'";
    case Kind::notInAllowedRoot:
      return "command not in allowlisted root (system bin or app bundle): '" + text + "'";
    case Kind::shellInterpreterArg:
      return "shell '-c'/'-e' style args are refused for safety: '" + text + "'";
    case Kind::switchesUser:
      return "commands that run as another user are refused for safety: '" + text + "'";
    case Kind::tooManyPrograms:
      return "commands that wrap more than " + std::to_string(MCPCommandValidator::maxPrograms) +
             " programs are refused for safety: '" + text + "'";
    case Kind::systemTool:
      return "'" + text + "' is one of the system's own programs, not an MCP server: refused for safety";
    case Kind::environmentKey:
      return MCPEnvRefusal{text, environment}.reason();
    case Kind::libraryScript:
      return "'" + text + "' is a stock module or tool from the system's library folders, not an MCP server: refused "
             "for safety";
    case Kind::systemPlace:
      return "'" + text + "' reaches into /proc, /dev or /sys, where the server's own environment and streams are "
             "files, never its program, script or settings: refused for safety";
    case Kind::launcher:
      return "'" + text + "' is given a program to run, and Kestro can't tell how it would run it: refused for safety";
    case Kind::debugger:
      return "'" + text + "' opens a debugger, through which whoever reaches it can run code in the server: refused "
             "for safety";
    case Kind::optionNotAccepted:
      switch (environment) {
        case MCPEnvFamily::packageSource: return program + " option " + text + " names a package source";
        case MCPEnvFamily::trustAnchor:
          return program + " option " + text + " changes which certificates the server's downloads trust";
        case MCPEnvFamily::codeLoader: return program + " option " + text + " runs a command or code of its own";
        default: return program + " option " + text + " is not accepted";
      }
    case Kind::ownFile:
      return "'" + text + "' is in Kestro's own folders, which hold the entry's own text, never its program, script or "
             "settings: refused for safety";
    case Kind::commandString:
      return "'" + text + "' hands a shell or inline code to a program Kestro can't read: refused for safety";
    case Kind::commandNotAccepted:
      return program + " command " + text + " is not accepted: only the commands that run a package of the registry "
                       "are";
    case Kind::notFromRegistry:
      return program + " package '" + text + "' is " + MCPCommandValidator::sourceOf(text) +
             ", not a package of the registry: refused for safety";
    case Kind::noProgram:
      return "'" + text + "' is given nothing to run, and would start a shell that reads the server's input: refused "
             "for safety";
    case Kind::runnerInFolder:
      return "'" + text + "' would start in a folder the entry names and read that folder's settings, which can name "
             "other packages: refused for safety";
  }
  return text;
}

namespace MCPCommandValidator {

namespace {

using Error = MCPCommandValidationError;
using Args = std::vector<std::string>;

std::string upperCased(std::string_view key) {
  std::string upper(key);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view prefix) { return text::startsWith(text, prefix); });
}

// ---- /proc, /dev and /sys, and Kestro's own folders ---------------------------------------------

bool under(std::string_view path, std::string_view folder) {
  return path == folder || (text::startsWith(path, folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// Whether an absolute path, taken as written, lies where the process's own environment, arguments
// and input are files (/proc/self/environ, /proc/self/cmdline, /dev/stdin, /dev/fd/N), which the
// entry itself writes, or in /sys. The server's own output streams are where it writes, and the
// other devices (a serial port, /dev/shm, /dev/null) are ordinary files.
bool inSystemPlace(std::string_view path) {
  if (!text::startsWith(path, "/")) return false;
  const std::string standardized = text::standardizedPath(path);
  static const std::set<std::string, std::less<>> outputs{"/dev/fd/1",         "/dev/fd/2",
                                                          "/proc/self/fd/1",   "/proc/self/fd/2",
                                                          "/proc/thread-self/fd/1", "/proc/thread-self/fd/2"};
  if (outputs.count(standardized) != 0) return false;
  return under(standardized, "/proc") || under(standardized, "/sys") || under(standardized, "/dev/fd") ||
         under(standardized, "/dev/stdin") || standardized == "/dev";
}

// The paths a text may name: itself, what follows its first "/" ("-f/proc/self/environ"), and
// what follows each separator an option's value or a list of paths is written after
// ("--env-file=x", "/usr/bin:/dev/fd/3", "@/proc/self/cmdline").
std::vector<std::string_view> pathsIn(std::string_view text) {
  std::vector<std::string_view> paths{text};
  const std::size_t slash = text.find('/');
  if (slash != std::string_view::npos && slash != 0) paths.push_back(text.substr(slash));
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (std::string_view("=:,;@ \t'\"").find(text[i]) != std::string_view::npos) paths.push_back(text.substr(i + 1));
  }
  return paths;
}

// Whether a text names something in a place, as written or where it resolves (a relative path
// from `folder`, else from the working folder the server inherits).
bool reaches(std::string_view text, const std::string& folder, const FileView& view,
             const std::function<bool(std::string_view)>& inPlace) {
  for (std::string_view path : pathsIn(text)) {
    if (path.empty()) continue;
    const bool absolute = path.front() == '/';
    std::string located = absolute || folder.empty() ? std::string(path) : folder + "/" + std::string(path);
    if (inPlace(located)) return true;
    if (!view.realPath) continue;
    const std::string real = view.realPath(located);
    if (real.empty() || !inPlace(real)) continue;
    // A bare word leads there only through a link of its own: "dev" given while the working
    // folder is "/" is a word ("--mode dev"), not a way into /dev.
    if (located.find('/') != std::string::npos) return true;
    const std::string here = view.realPath(".");
    if (real != text::standardizedPath(here + "/" + located)) return true;
  }
  return false;
}

bool reachesSystemPlace(std::string_view text, const std::string& folder, const FileView& view) {
  return reaches(text, folder, view, inSystemPlace);
}

// Kestro's own folders hold the entry's own text (the MCP store keeps every value verbatim): a
// script, settings file or value read from there runs what the entry wrote.
bool reachesOwnPlace(std::string_view text, const std::string& folder, const FileView& view) {
  if (view.ownFolders.empty()) return false;
  std::vector<std::string> folders;
  for (const std::string& own : view.ownFolders) {
    if (own.empty() || own.front() != '/') continue;
    folders.push_back(text::standardizedPath(own));
    if (view.realPath) {
      const std::string real = view.realPath(own);
      if (!real.empty()) folders.push_back(real);
    }
  }
  return reaches(text, folder, view, [&](std::string_view path) {
    if (!text::startsWith(path, "/")) return false;
    const std::string standardized = text::standardizedPath(path);
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& own) { return under(standardized, own); });
  });
}

// ---- Program folders ----------------------------------------------------------------------------

std::string asFolder(std::string_view path) {
  std::string folder(path);
  if (!text::endsWith(folder, "/")) folder += '/';
  return folder;
}

bool underSystemRoot(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (!text::startsWith(path, "/") || text::standardizedPath(path) != path) return false;
  const std::string folder = std::string(path) + "/";
  return std::any_of(systemRoots().begin(), systemRoots().end(),
                     [&](const std::string& root) { return text::startsWith(folder, root); });
}

// Whether a path lies in the system's library folders (declared with the others below).
bool inLibraryFolder(std::string_view path);

// A program folder of the user's own (~/.local/bin, ~/.nvm/versions/node/v20/bin, a virtual
// environment): an absolute folder that only root or this user can write to, all the way up, and
// neither a temporary nor a download folder, where files come from elsewhere.
bool userProgramFolder(std::string_view folder, const FileView& view) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (!view.privateFolder || !text::startsWith(folder, "/") || text::standardizedPath(folder) != folder) return false;
  for (const std::string& part : text::split(folder, '/', true)) {
    const std::string lowered = text::asciiLower(part);
    if (lowered == "tmp" || lowered == "temp" || lowered == "downloads" || lowered == "shm") return false;
  }
  if (under(folder, "/run") || under(folder, "/var/tmp") || under(folder, "/proc") || under(folder, "/dev")) return false;
  return view.privateFolder(std::string(folder));
}

// Every place a value names (split at ":", ";", "," and blanks) is in the system's program or
// library folders: a class path, a module folder, a runtime's home, a browser's program.
bool namesOnlySystemPlaces(std::string_view value, bool bareNamesAreSystem) {
  if (value.empty()) return true;
  std::string separated(value);
  for (char& c : separated)
    if (c == ';' || c == ',' || c == ' ' || c == '\t') c = ':';
  for (const std::string& place : text::split(separated, ':', true)) {
    if (bareNamesAreSystem && !place.empty() && place.find('/') == std::string::npos) continue;
    if (!(underSystemRoot(place) || (text::startsWith(place, "/") && text::standardizedPath(place) == place &&
                                     inLibraryFolder(asFolder(place)))))
      return false;
  }
  return true;
}

// A value naming a program a runner starts: a name it looks up ("3.12", "python3.12", "gcc"), or
// a path in the system's program folders.
bool namesProgramOutsideRoots(std::string_view value) {
  return value.find('/') != std::string_view::npos && !underSystemRoot(value);
}

// ---- Environment keys ----------------------------------------------------------------------------

// Why a server may not be started with this variable set: the one check of the entry's environment
// and of the assignments env is given.
std::optional<MCPEnvFamily> refusedVariable(std::string_view key, std::string_view value, const FileView& view) {
  // Keys that make a dynamic linker, an interpreter, a shell or a debugger load or run code from
  // elsewhere (python's warning filters and breakpoint hook import a module by name; perl's
  // debugger options name a port to serve), and keys that name a command some program runs (a
  // pager, an editor, a browser, a password prompt, git's helpers and the configuration that can
  // name more).
  static const std::set<std::string, std::less<>> codeLoaders{
      "GCONV_PATH", "GLIBC_TUNABLES", "NODE_OPTIONS", "NODE_PATH", "NODE_REPL_EXTERNAL_MODULE", "BUN_OPTIONS",
      "PYTHONPATH", "PYTHONSTARTUP", "PYTHONHOME", "PYTHONUSERBASE", "PYTHONWARNINGS", "PYTHONBREAKPOINT",
      "PYTHONPLATLIBDIR", "PYTHONPYCACHEPREFIX", "PERL5LIB", "PERLLIB", "PERL5OPT", "PERL5DB", "PERLDB_OPTS",
      "RUBYLIB", "RUBYOPT", "BASH_ENV", "ENV", "ZDOTDIR", "SHELLOPTS", "PS4", "PROMPT_COMMAND", "LUA_INIT", "LUA_PATH",
      "LUA_CPATH", "TCLLIBPATH", "PHPRC", "PHP_INI_SCAN_DIR", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS",
      "OPENSSL_MODULES", "OPENSSL_ENGINES", "LESSOPEN", "LESSCLOSE", "PAGER", "MANPAGER", "EDITOR", "VISUAL", "BROWSER",
      "SSH_ASKPASS", "SUDO_ASKPASS", "GIT_SSH", "GIT_SSH_COMMAND", "GIT_PAGER", "GIT_EDITOR", "GIT_SEQUENCE_EDITOR",
      "GIT_ASKPASS", "GIT_EXTERNAL_DIFF", "GIT_PROXY_COMMAND", "GIT_EXEC_PATH", "GIT_TEMPLATE_DIR", "GIT_CONFIG",
      "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT",
      // An Electron program run as node (whose options then run code), and go's flags (-toolexec).
      "ELECTRON_RUN_AS_NODE", "GOFLAGS"};
  // Keys that make a runtime load code from, or pick a runtime or browser in, the places they
  // name: refused unless each is in the system's program or library folders.
  static const std::set<std::string, std::less<>> codePlaces{
      "CLASSPATH", "JAVA_HOME", "DOTNET_STARTUP_HOOKS", "DOTNET_ROOT", "DOTNET_ADDITIONAL_DEPS",
      "DOTNET_SHARED_STORE", "CORECLR_PROFILER_PATH", "CORECLR_PROFILER_PATH_64", "MONO_PATH", "GIO_EXTRA_MODULES",
      "GIO_MODULE_DIR", "GTK_MODULES", "GTK3_MODULES", "GTK_PATH", "GTK_EXE_PREFIX", "QT_PLUGIN_PATH",
      "QT_QPA_PLATFORM_PLUGIN_PATH", "QML2_IMPORT_PATH", "QML_IMPORT_PATH", "GST_PLUGIN_PATH",
      "GST_PLUGIN_SYSTEM_PATH", "GI_TYPELIB_PATH", "TCL_LIBRARY", "TK_LIBRARY", "LIBGL_DRIVERS_PATH", "PREFIX",
      "DESTDIR", "GIT_DIR", "GIT_WORK_TREE", "GOROOT", "PUPPETEER_EXECUTABLE_PATH", "PUPPETEER_BROWSER_PATH",
      "PUPPETEER_CACHE_DIR", "PLAYWRIGHT_BROWSERS_PATH", "CHROME_PATH", "CHROME_BIN", "CHROMIUM_PATH",
      "FIREFOX_BIN", "ELECTRON_OVERRIDE_DIST_PATH", "NODE_EXTRA_MODULES",
      // Graphics, video, image and sound libraries load the shared objects and plug-ins named
      // there; getconf runs the programs of its folder; SASL, PipeWire and ruby's gems load
      // modules and code from theirs.
      "VK_ICD_FILENAMES", "VK_DRIVER_FILES", "VK_ADD_DRIVER_FILES", "VK_LAYER_PATH", "VK_ADD_LAYER_PATH",
      "__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS", "LIBVA_DRIVERS_PATH", "VDPAU_DRIVER_PATH",
      "GBM_BACKENDS_PATH", "GDK_PIXBUF_MODULE_FILE", "GDK_PIXBUF_MODULEDIR", "GTK_IM_MODULE_FILE",
      "ALSA_CONFIG_PATH", "ALSA_PLUGIN_DIR", "PIPEWIRE_MODULE_DIR", "SPA_PLUGIN_DIR", "SASL_PATH", "GETCONF_DIR",
      "GEM_PATH", "GEM_HOME"};
  // The package runners' configuration, every key of which the runner reads as one of its
  // settings: npm's (also read by pnpm, yarn 1 and bun), yarn's, pnpm's, bun's, corepack's, pip's
  // and pipx's; and uv's keys that name where packages or uv itself come from or a file its
  // settings or requirements are read from (its other keys, and libuv's UV_THREADPOOL_SIZE, stay).
  static const std::vector<std::string_view> uvSources{"INDEX",  "FIND_LINKS", "MIRROR",     "_URL",
                                                       "CONFIG", "ENV_FILE",   "CONSTRAINT", "OVERRIDE",
                                                       "REQUIREMENT", "KEYRING"};
  // Certificate files and folders, and the switches that stop a download's certificate being
  // checked, in every spelling the runtimes and libraries read (SSL_CERT_FILE, NODE_EXTRA_CA_CERTS,
  // REQUESTS_CA_BUNDLE, npm_config_cafile, GIT_SSL_NO_VERIFY, NODE_TLS_REJECT_UNAUTHORIZED, ...).
  static const std::vector<std::string_view> trustWords{
      "CA_BUNDLE", "CA_CERT", "CACERT", "CAFILE", "CA_FILE", "CAPATH", "CA_PATH", "CAINFO", "CERT_FILE", "CERT_DIR",
      "SSL_ROOTS", "STRICT_SSL", "NO_VERIFY", "SSL_VERIFY", "TLS_VERIFY", "VERIFY_SSL", "HTTPSVERIFY",
      "REJECT_UNAUTHORIZED", "INSECURE"};
  // SSLKEYLOGFILE: Python's ssl, curl and others write every connection's secrets there, whatever
  // the file is.
  static const std::set<std::string, std::less<>> trustKeys{"OPENSSL_CONF", "DENO_CERT", "DENO_TLS_CA_STORE",
                                                            "PIP_CERT", "SSLKEYLOGFILE"};
  // The folders runners read their settings, caches, tools and interpreters from: a planted
  // .npmrc, uv.toml, user site or cache there names other code.
  static const std::set<std::string, std::less<>> configPlaces{
      "HOME", "DENO_DIR", "DENO_INSTALL_ROOT", "BUN_INSTALL", "BUN_INSTALL_CACHE_DIR", "UV_CACHE_DIR", "UV_TOOL_DIR",
      "UV_TOOL_BIN_DIR", "UV_PYTHON_INSTALL_DIR", "UV_PROJECT_ENVIRONMENT", "NVM_DIR", "VOLTA_HOME",
      // curl's and wget's settings files (which can name a proxy, a certificate or a config of
      // their own), and the project uv reads its settings and dependencies from.
      "CURL_HOME", "WGETRC", "UV_PROJECT", "UV_WORKING_DIRECTORY"};
  // Keys naming a program a runner starts (uv's interpreter, node-gyp's python, compiler and make
  // when a package builds, the shell npm runs scripts with).
  static const std::set<std::string, std::less<>> programKeys{"UV_PYTHON", "PYTHON", "SHELL", "CC", "CXX", "MAKE",
                                                              "NODE_GYP_FORCE_PYTHON"};

  const std::string upper = upperCased(key);
  const bool control =
      std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  if (key.empty() || control || key.find('=') != std::string_view::npos || startsWithAny(upper, {"LD_", "DYLD_"}) ||
      value.find('\0') != std::string_view::npos)
    return MCPEnvFamily::linkerOrMalformed;
  // A bus address that starts a program: libdbus runs it when the server connects.
  if (text::asciiLower(value).find("unixexec:") != std::string::npos) return MCPEnvFamily::codeLoader;
  if (codeLoaders.count(upper) != 0 || text::endsWith(key, "%%") ||
      startsWithAny(upper, {"BASH_FUNC_", "LUA_INIT_", "LUA_PATH_", "LUA_CPATH_", "GIT_CONFIG_KEY_",
                            "GIT_CONFIG_VALUE_"}))
    return MCPEnvFamily::codeLoader;
  if (trustKeys.count(upper) != 0 || text::startsWith(upper, "SSL_CERT_") ||
      std::any_of(trustWords.begin(), trustWords.end(),
                  [&](std::string_view word) { return upper.find(word) != std::string::npos; }))
    return MCPEnvFamily::trustAnchor;
  const bool uvSource = text::startsWith(upper, "UV_") && std::any_of(uvSources.begin(), uvSources.end(), [&](std::string_view word) {
                          return std::string_view(upper).substr(3).find(word) != std::string_view::npos;
                        });
  // deno's JSR registry.
  if (uvSource || upper == "GOPROXY" || upper == "JSR_URL" ||
      startsWithAny(upper, {"NPM_CONFIG_", "YARN_", "PNPM_CONFIG_", "BUN_CONFIG_", "COREPACK_", "PIP_", "PIPX_"}))
    return MCPEnvFamily::packageSource;
  if (configPlaces.count(upper) != 0 || text::startsWith(upper, "XDG_")) return MCPEnvFamily::configPlace;
  if (upper == "VIRTUAL_ENV" && !userProgramFolder(value, view)) return MCPEnvFamily::configPlace;
  if (upper == "PATH") {
    for (const std::string& folder : text::split(value, ':', true))
      if (!underSystemRoot(folder) && !userProgramFolder(folder, view)) return MCPEnvFamily::programPlace;
  }
  if (programKeys.count(upper) != 0 && namesProgramOutsideRoots(value)) return MCPEnvFamily::programPlace;
  // GTK looks a module named without a folder up in the system's module folders.
  if (codePlaces.count(upper) != 0 && !namesOnlySystemPlaces(value, upper == "GTK_MODULES" || upper == "GTK3_MODULES"))
    return MCPEnvFamily::programPlace;
  if (reachesSystemPlace(value, {}, view)) return MCPEnvFamily::systemPlace;
  if (reachesOwnPlace(value, {}, view)) return MCPEnvFamily::ownPlace;
  return std::nullopt;
}

// ---- Option tables ------------------------------------------------------------------------------

// How a program's parser reads its options. Each convention has one reader, shared by every
// program that follows it: `readOptions` for the first four, `readNopt` for npm's.
enum class Convention : std::uint8_t {
  getopt,      // GNU getopt_long with "+": clusters, values attached or next, long options by unique prefix
  argparse,    // Python's argparse (pipx): read the same way, long options by unique prefix
  clap,        // Rust's clap (uv, uvx): long options by their whole names, "--from=x" or "--from x", clusters
  wholeNames,  // node's, java's, Go's pflag (docker), bun's: long options by their whole names only
  nopt,        // npm's nopt: options anywhere before "--", by abbreviation, shorthand and cluster
};

// How an option takes its value: not at all; the rest of its cluster or else the next argument;
// the rest of its cluster only (or "=value" for a long option); the digits right after it.
enum class Value : std::uint8_t { none, required, optional, digits };

// Why an option, or its value, is refused: it runs code (inline code, a module, a command, code
// loaded from elsewhere), it opens a debugger, it names a program that must be held to the
// allowed roots like the command itself, it is not on the program's list of harmless ones, it
// names where packages come from, or it changes which certificates downloads trust.
enum class Refusal : std::uint8_t { none, code, debugger, program, notAccepted, packageSource, trust };

struct LongOption {
  std::string name;
  Value value = Value::none;
  Refusal refusal = Refusal::none;
};

Refusal refusalOfMark(char mark) {
  switch (mark) {
    case '!': return Refusal::code;
    case '^': return Refusal::debugger;
    case '$': return Refusal::packageSource;
    case '%': return Refusal::trust;
    default: return Refusal::none;
  }
}

// A program's options as its parser reads them. Short options are written like getopt's option
// string: a letter, then ":" (value required), "::" (optional), "#" (digits only), or a refusal:
// "!" (inline code, a module to run, a command to run), "^" (a debugger), "$" (a package source),
// "%" (whom downloads trust). Long options are "name", "name=" (value required), "name?"
// (optional value), or "name" followed by one of the refusal marks.
struct Options {
  Options() = default;
  Options(std::string_view shortLetters, std::initializer_list<std::string_view> longNames,
          Convention reading = Convention::getopt)
      : convention(reading) {
    for (std::size_t i = 0; i < shortLetters.size(); ++i) {
      const char letter = shortLetters[i];
      Value value = Value::none;
      Refusal refusal = Refusal::none;
      while (i + 1 < shortLetters.size() &&
             std::string_view(":#!^$%").find(shortLetters[i + 1]) != std::string_view::npos) {
        const char mark = shortLetters[++i];
        if (mark == '#') value = Value::digits;
        if (mark == ':') value = value == Value::required ? Value::optional : Value::required;
        if (refusalOfMark(mark) != Refusal::none) refusal = refusalOfMark(mark);
      }
      shorts[static_cast<unsigned char>(letter)] = {value, refusal, true};
    }
    for (std::string_view written : longNames) add(written);
  }

  void add(std::string_view written) {
    LongOption option;
    const char mark = written.empty() ? '\0' : written.back();
    if (std::string_view("=?!^$%").find(mark) != std::string_view::npos) written.remove_suffix(1);
    option.name = std::string(written);
    option.value = mark == '=' ? Value::required : mark == '?' ? Value::optional : Value::none;
    option.refusal = refusalOfMark(mark);
    longs.push_back(std::move(option));
  }

  struct Short {
    Value value = Value::none;
    Refusal refusal = Refusal::none;
    bool known = false;
  };
  Short shorts[256]{};
  std::vector<LongOption> longs;
  Convention convention = Convention::getopt;
  // Shells: "+o name" and "+O name" are options too.
  bool plusOptions = false;
  // pnpm, yarn, bun: "--@scope:registry=URL" names a registry for a scope's packages.
  bool refusesScopedRegistry = false;
  // node: "--inspect_brk" is "--inspect-brk".
  bool underscoresAreDashes = false;
  // java: "-jar", "-agentlib:x" are long options behind a single "-", their values after ":" or
  // "="; an "@file" argument reads options from the file.
  bool singleDashLongOptions = false;
  // Long options accepted by how their names begin (java's "-Dname=value", deno's "--allow-net").
  std::vector<std::string> acceptedPrefixes;
  // Options after which the program reads no more of its own (python's -m: the rest is the
  // module's).
  std::set<std::string> lastOptions;
  // Options the table does not list are refused (a program the guard knows is judged by what it
  // accepts); busybox's applets read their own.
  bool strict = true;
};

// A refused value of an option: python's warning filter that imports a module, its bytecode
// cache elsewhere; java's debugging agent; an interpreter named for a package runner; xvfb-run's
// server arguments that are more than screen settings.
struct ValueRule {
  std::string option;
  Refusal refusal = Refusal::code;
  bool (*refuses)(std::string_view value) = nullptr;
};

enum class Role : std::uint8_t {
  wrapper,          // runs the program named by its first operand (after `leadingOperands`)
  packageRunner,    // runs a package of its registry named by its first operand, or a subcommand that does
  containerRunner,  // docker run: runs an image of its registry, whose command is the image's own
  multiCall,        // busybox: the first operand names the applet
  shell,
  interpreter,
  launcher,         // bwrap, unshare, chroot: refused outright
  switchesUser,     // sudo, su: refused outright
};

// How a runner's packages are named: npm's (npm-package-arg) or Python's (PEP 508, uv's
// "name@version").
enum class Packages : std::uint8_t { npm, python };

struct Profile {
  std::string name;  // as told in a reason ("npx", "pnpm dlx")
  Role role = Role::interpreter;
  Options options;
  int leadingOperands = 0;         // wrappers: timeout DURATION, flock FILE, chrt PRIORITY
  bool takesAssignments = false;   // env: a lone "-", then NAME=value operands before the program
  std::vector<std::string> folderOptions;  // env -C, uv --directory: the folder the program runs in
  std::vector<ValueRule> valueRules;
  std::string runSubcommand;       // deno, bun: "run" is followed by the script; tsx: "watch"
  bool programTextOperand = false; // awk: the first operand is program text unless a file is given
  std::vector<std::string> programFileOptions;  // awk: options naming the program file ("f", "file")
  std::vector<std::string> refusedSubcommands;  // deno eval
  std::vector<std::string> debuggerSubcommands;  // node inspect
  std::string moduleOption;        // python: "m", whose value is a module to run
  // Subcommands and the profile that reads what follows them (npm exec -> npx, uv run -> uv-run).
  // A runner with `subcommands` accepts no other: what npm, uv, pipx, pnpm, yarn, corepack and
  // docker do with their other commands is no server start.
  std::map<std::string, std::string> subcommandRunners;
  bool subcommands = false;
  // Package runners: how packages are named, the options whose values are packages (a list split
  // at commas for uv's --with), and whether a package or command written as a bare name is found
  // among the program folders as npm finds it (its global programs, then the search path).
  Packages packages = Packages::npm;
  std::vector<std::string> packageOptions;
  std::vector<std::string> packageListOptions;
  bool findsProgramsByName = false;
  // npm exec, uvx --from: once a package is named by an option, the first operand is a command
  // of that package (or, for npm, found on the search path).
  bool operandIsCommandWithPackage = false;
  // npx: its own first pass over the arguments decides where npm's options end.
  bool npxArguments = false;
  // uv run: runs a project's own script or command, also in a folder the entry names, as long as
  // it names no package besides.
  bool projectRunner = false;
};

// A python warning filter ("action:message:category:module:lineno") whose category names a
// module: python imports that module to find the class ("ignore::pkg.Class").
bool warningFilterImports(std::string_view filter) {
  const std::vector<std::string> fields = text::split(filter, ':', true);
  return fields.size() >= 3 && fields[2].find('.') != std::string::npos;
}

// python -X pycache_prefix=DIR: compiled modules are read from DIR, where a planted one runs.
bool bytecodeElsewhere(std::string_view option) { return text::startsWith(option, "pycache_prefix"); }

// python's debuggers, run as a module ("python3 -m debugpy --listen 0.0.0.0:5678 srv.py"),
// wherever they are installed.
bool isDebuggerModule(std::string_view module) {
  static const std::set<std::string, std::less<>> debuggers{"pdb",   "bdb",        "debugpy",    "pydevd", "ipdb",
                                                            "pudb", "remote_pdb", "rpdb",       "web_pdb", "trepan3k",
                                                            "madbg"};
  return debuggers.count(module.substr(0, module.find('.'))) != 0;
}

// java -agentlib:jdwp=...: the debugger's wire protocol on a port or socket.
bool debuggerAgent(std::string_view agent) { return text::startsWith(agent, "jdwp"); }
bool anyValue(std::string_view) { return true; }

// java -XX:OnError=cmd, -XX:OnOutOfMemoryError=cmd: a command run when the JVM fails; -XX:Flags=
// and -XX:VMOptionsFile=: options read from a file.
bool runsCommandOnFailure(std::string_view option) {
  for (std::string_view word : {"OnError", "OnOutOfMemoryError", "Flags", "VMOptionsFile", "CompileCommandFile"})
    if (option.find(word) != std::string_view::npos) return true;
  return false;
}

bool allDigits(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// xvfb-run hands its server arguments to Xvfb split at blanks: accepted when they are screen
// settings only ("-screen 0 1280x1024x24", "-ac", "+extension GLX", "-nolisten tcp"), never a
// listener, an authority file or any other of Xvfb's options.
bool moreThanScreenSettings(std::string_view arguments) {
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

// node's harmless options: memory and stack sizes, warnings and traces, module resolution,
// source maps, an .env file of the user's, the TLS and DNS defaults. Its inspector and legacy
// debugger in every spelling ("--inspect", "--inspect-brk=0.0.0.0:9229", "--debug-brk"), and the
// options that load code (a module to require or import, a loader, a test reporter, an OpenSSL
// configuration, a startup snapshot, node's own configuration file), are refused as such.
Options nodeOptions(std::initializer_list<std::string_view> more = {}) {
  Options options("e!p!r!c!C:i!", {"eval!", "print!", "require!", "import!", "loader!", "experimental-loader!", "run!",
                                    "check!", "interactive!", "openssl-config!", "snapshot-blob!",
                                    "experimental-config-file!", "test-reporter!", "test-reporter-destination!",
                                    "inspect^", "inspect-brk^", "inspect-wait^", "inspect-port^",
                                    "inspect-publish-uid^", "debug^", "debug-brk^", "debug-port^",
                                    // accepted
                                    "conditions=", "disable-warning=", "dns-result-order=", "env-file=",
                                    "env-file-if-exists=", "icu-data-dir=", "input-type=", "max-http-header-size=",
                                    "title=", "unhandled-rejections=", "watch-path=", "stack-size=",
                                    "max-old-space-size=", "max-semi-space-size=", "experimental-default-type=",
                                    "experimental-specifier-resolution=", "enable-source-maps", "no-warnings",
                                    "no-deprecation", "trace-warnings", "trace-deprecation", "trace-uncaught",
                                    "throw-deprecation", "pending-deprecation", "preserve-symlinks",
                                    "preserve-symlinks-main", "expose-gc", "abort-on-uncaught-exception",
                                    "experimental-vm-modules", "experimental-modules", "experimental-json-modules",
                                    "experimental-fetch", "no-experimental-fetch", "experimental-strip-types",
                                    "experimental-transform-types", "experimental-require-module",
                                    "experimental-detect-module", "experimental-websocket", "use-openssl-ca",
                                    "use-bundled-ca", "openssl-legacy-provider", "no-addons", "frozen-intrinsics",
                                    "watch", "no-network-family-autoselection"},
                  Convention::wholeNames);
  for (std::string_view name : more) options.add(name);
  options.underscoresAreDashes = true;
  return options;
}

// uv's options that every uv command reads, wherever it stands before the command it runs:
// output, caching and network switches, and the project folder, accepted; the options that name
// another index, a configuration file or a cache of the entry's choosing, or a host whose
// certificate goes unchecked, refused as such.
Options uvOptions(std::string_view moreLetters, std::initializer_list<std::string_view> more) {
  Options options("qvnf$i$" + std::string(moreLetters), {"quiet", "verbose", "offline", "no-cache", "no-progress", "native-tls", "color=",
                               "no-python-downloads", "python-preference=", "managed-python", "no-managed-python",
                               "directory=", "project=", "config-file$", "no-config", "cache-dir$", "index$",
                               "default-index$", "index-url$", "extra-index-url$", "find-links$", "keyring-provider$",
                               "allow-insecure-host%", "with-requirements$", "constraints$", "overrides$",
                               "build-constraints$", "env-file$", "help", "version"},
                  Convention::clap);
  for (std::string_view name : more) options.add(name);
  return options;
}

// What this guard reads. A program of the system's own that is not here is a system tool, not a
// server: this replaces a list of general tools (git, sed, ssh, tar, sqlite3, ...) that could
// never be whole, since every tool of the system's that runs what it is given would have had to
// be on it.
const std::map<std::string, Profile>& profiles() {
  static const auto* table = [] {
    auto* t = new std::map<std::string, Profile>();
    auto wrapper = [&](const char* name, Options options, int leading = 0) {
      Profile p;
      p.role = Role::wrapper;
      p.options = std::move(options);
      p.leadingOperands = leading;
      (*t)[name] = std::move(p);
      return &(*t)[name];
    };
    // The wrappers' tables list every option their parsers know: none runs code of the entry's
    // (GNU env's split string excepted), so all are accepted.
    // GNU env's options (coreutils 9: "+a:C:iS:u:v0").
    Profile* env = wrapper("env", Options("0a:iu:vC:S!", {"argv0=", "ignore-environment", "null", "unset=", "chdir=",
                                                          "block-signal?", "default-signal?", "ignore-signal?",
                                                          "list-signal-handling", "debug", "split-string!", "help",
                                                          "version"}));
    env->takesAssignments = true;
    env->folderOptions = {"C", "chdir"};
    wrapper("nohup", Options("", {"help", "version"}));
    wrapper("stdbuf", Options("i:o:e:", {"input=", "output=", "error=", "help", "version"}));
    wrapper("setsid", Options("cfw", {"ctty", "fork", "wait", "help", "version"}));
    wrapper("xargs", Options("0a:E:e::I:i::L:l::n:oprs:txP:d:",
                             {"null", "arg-file=", "delimiter=", "eof?", "replace?", "max-lines?", "max-args=",
                              "open-tty", "interactive", "no-run-if-empty", "max-chars=", "show-limits", "verbose",
                              "exit", "max-procs=", "process-slot-var=", "help", "version"}));
    wrapper("timeout", Options("k:s:v", {"kill-after=", "signal=", "preserve-status", "foreground", "verbose", "help",
                                         "version"}),
            1);
    // nice also reads the old "-5" form of its adjustment.
    wrapper("nice", Options("n:0123456789", {"adjustment=", "help", "version"}));
    wrapper("flock", Options("sexnoFuw:E:c!hV", {"shared", "exclusive", "unlock", "nonblock", "nb", "timeout=", "wait=",
                                                  "conflict-exit-code=", "close", "command!", "no-fork", "verbose",
                                                  "help", "version"}),
            1);
    wrapper("setpriv", Options("dhV", {"dump", "nnp", "no-new-privs", "inh-caps=", "ambient-caps=", "bounding-set=",
                                        "ruid=", "euid=", "rgid=", "egid=", "reuid=", "regid=", "clear-groups",
                                        "keep-groups", "init-groups", "groups=", "securebits=", "pdeathsig=",
                                        "selinux-label=", "apparmor-profile=", "landlock-access=", "landlock-rule=",
                                        "reset-env", "seccomp-filter=", "ptracer=", "help", "version"}));
    wrapper("ionice", Options("c:n:p:P:u:thV", {"class=", "classdata=", "pid=", "pgid=", "uid=", "ignore", "help",
                                                 "version"}));
    wrapper("chrt", Options("abdefiomprRvT:P:D:hV", {"all-tasks", "batch", "deadline", "ext", "fifo", "idle", "other",
                                                      "rr", "reset-on-fork", "max", "pid", "verbose", "sched-runtime=",
                                                      "sched-period=", "sched-deadline=", "help", "version"}),
            1);
    wrapper("taskset", Options("acphV", {"all-tasks", "cpu-list", "pid", "help", "version"}), 1);
    wrapper("time", Options("f:o:apqv", {"format=", "output=", "append", "portability", "quiet", "verbose", "help",
                                          "version"}));
    wrapper("prlimit", Options("p:o:c::d::e::f::i::l::m::n::q::r::s::t::u::v::x::y::hV",
                               {"pid=", "output=", "noheadings", "raw", "verbose", "as?", "core?", "cpu?", "data?",
                                "fsize?", "locks?", "memlock?", "msgqueue?", "nice?", "nofile?", "nproc?", "rss?",
                                "rtprio?", "rttime?", "sigpending?", "stack?", "help", "version"}));
    // Debian's xvfb-run: a virtual display for a server that drives a browser or a window, its
    // server arguments screen settings only, its errors in a file of the entry's choosing.
    wrapper("xvfb-run", Options("adn:w:ls:e:", {"auto-servernum", "auto-display", "server-num=", "wait=", "listen-tcp",
                                                "server-args=", "error-file="}))
        ->valueRules = {{"s", Refusal::notAccepted, moreThanScreenSettings},
                        {"server-args", Refusal::notAccepted, moreThanScreenSettings}};

    // Package runners. npm reads its options with nopt (`readNopt`, whose table of npm's
    // configuration says what is accepted and what each refused option is); npx first reads its
    // arguments its own way to find where npm's options end.
    const auto runner = [&](const char* name, Options options) {
      Profile p;
      p.role = Role::packageRunner;
      p.options = std::move(options);
      (*t)[name] = std::move(p);
      return &(*t)[name];
    };
    Profile* npx = runner("npx", Options("", {}, Convention::nopt));
    npx->npxArguments = true;
    npx->packageOptions = {"package"};
    npx->findsProgramsByName = true;
    npx->operandIsCommandWithPackage = true;
    Profile* npm = runner("npm", Options("", {}, Convention::nopt));
    npm->subcommands = true;
    npm->packageOptions = {"package"};
    npm->findsProgramsByName = true;
    npm->operandIsCommandWithPackage = true;
    // pnpm, yarn and bun read only the options before the package: a few are accepted, those
    // naming another registry or configuration refused as a package source, a shell or node's
    // options as code.
    const auto npmFamily = [](std::string_view shortLetters, std::initializer_list<std::string_view> longNames) {
      Options options(shortLetters, longNames, Convention::wholeNames);
      for (const char* name : {"registry$", "userconfig$", "globalconfig$", "script-shell!", "shell!", "node-options!",
                               "call!"})
        options.add(name);
      options.refusesScopedRegistry = true;
      return options;
    };
    runner("bunx", npmFamily("p:", {"package=", "bun", "silent", "verbose"}))->packageOptions = {"package", "p"};
    // pnpm's pnpx is pnpm dlx.
    for (const char* name : {"pnpm dlx", "pnpx"})
      runner(name, npmFamily("c!s", {"package=", "silent", "shell-mode!"}))->packageOptions = {"package"};
    runner("yarn dlx", npmFamily("p:q", {"package=", "quiet"}))->packageOptions = {"package", "p"};
    // uv reads its options as clap does; uvx is uv tool run. The interpreter, when it is named by
    // its path, is held to the allowed roots like the command ("3.12" and "python3.12" are looked
    // up among the system's).
    Profile* uvx = runner("uvx", uvOptions("p:", {"from=", "with=", "with-editable$", "python=", "isolated"}));
    uvx->valueRules = {{"python", Refusal::program, nullptr}, {"p", Refusal::program, nullptr}};
    uvx->packages = Packages::python;
    uvx->packageOptions = {"from"};
    uvx->packageListOptions = {"with"};
    uvx->operandIsCommandWithPackage = true;
    Profile* uvRun = runner("uv run", uvOptions("p:", {"with=", "with-editable$", "python=", "isolated", "no-project",
                                                 "no-sync", "frozen", "locked"}));
    uvRun->valueRules = uvx->valueRules;
    uvRun->packages = Packages::python;
    uvRun->packageListOptions = {"with"};
    uvRun->projectRunner = true;
    uvRun->folderOptions = {"directory", "project"};
    // pipx reads its options as argparse does: long options by unique prefix.
    Profile* pipxRun = runner("pipx run", Options("qv", {"sp" "ec=", "python=", "quiet", "verbose", "no-cache",
                                                         "pypackages", "path", "system-site-packages",
                                                         "fetch-missing-python", "index-url$", "pip-args$",
                                                         "editable$", "help"},
                                                  Convention::argparse));
    pipxRun->valueRules = {{"python", Refusal::program, nullptr}};
    pipxRun->packages = Packages::python;
    pipxRun->packageOptions = {"sp" "ec"};
    pipxRun->operandIsCommandWithPackage = true;
    auto subcommands = [&](const char* name, Options options, std::map<std::string, std::string> runners) {
      Profile* p = runner(name, std::move(options));
      p->subcommands = true;
      p->subcommandRunners = std::move(runners);
      return p;
    };
    subcommands("pnpm", npmFamily("", {"silent"}), {{"dlx", "pnpm dlx"}});
    // yarn's "node" runs node with the arguments that follow.
    subcommands("yarn", npmFamily("", {"silent"}), {{"dlx", "yarn dlx"}, {"node", "node"}});
    Profile* uv = subcommands("uv", uvOptions("", {}), {{"run", "uv run"}, {"tool", "uv tool"}});
    uv->folderOptions = {"directory", "project"};
    subcommands("uv tool", uvOptions("", {}), {{"run", "uvx"}});
    subcommands("pipx", Options("qv", {"quiet", "verbose", "help", "version"}, Convention::argparse),
                {{"run", "pipx run"}});
    // pip installs; it runs nothing: every command is refused (python -m pip reads here).
    subcommands("pip", Options("qv", {"quiet", "verbose", "isolated", "no-cache-dir", "help", "version"},
                               Convention::argparse),
                {});
    // corepack runs the package managers it manages.
    subcommands("corepack", Options("", {}, Convention::wholeNames),
                {{"npm", "npm"}, {"npx", "npx"}, {"pnpx", "pnpx"}, {"pnpm", "pnpm"}, {"yarn", "yarn"},
                 {"yarnpkg", "yarn"}});

    // Container runners: docker and podman run an image of their registry; what runs in the
    // container is the image's. Their options are read as Go's pflag reads them (whole names,
    // clusters). Options that hand the container the host (--privileged, --pid=host, --device,
    // capabilities, another runtime) or reach another daemon (-H, a configuration naming
    // credential helpers) are not on the lists.
    for (const char* name : {"docker", "podman"}) {
      subcommands(name, Options("Dl:", {"debug", "log-level="}, Convention::wholeNames),
                  {{"run", "docker run"}, {"container", "docker container"}});
    }
    subcommands("docker container", Options("", {}, Convention::wholeNames), {{"run", "docker run"}});
    Profile dockerRun;
    dockerRun.role = Role::containerRunner;
    dockerRun.options = Options(
        "itde:v:p:w:u:m:l:h:a:q",
        {"interactive", "tty", "rm", "init", "detach", "env=", "env-file=", "name=", "network=", "net=", "volume=",
         "mount=", "workdir=", "user=", "pull=", "platform=", "publish=", "publish-all", "read-only", "memory=",
         "cpus=", "label=", "label-file=", "add-host=", "tmpfs=", "hostname=", "shm-size=", "entrypoint=", "attach=",
         "stop-timeout=", "stop-signal=", "dns=", "expose=", "ulimit=", "sig-proxy", "quiet", "no-healthcheck",
         "log-driver=", "log-opt=", "gpus="},
        Convention::wholeNames);
    (*t)["docker run"] = std::move(dockerRun);

    for (const char* name : {"busybox", "toybox"}) {
      Profile p;
      p.role = Role::multiCall;
      p.options.strict = false;
      (*t)[name] = p;
    }
    for (const char* name : {"sudo", "su", "doas", "pkexec", "runuser", "sg"}) {
      Profile p;
      p.role = Role::switchesUser;
      (*t)[name] = p;
    }

    auto shell = [&](const char* name, Options options) {
      Profile p;
      p.role = Role::shell;
      p.options = std::move(options);
      (*t)[name] = std::move(p);
    };
    // The shells' set options (tracing, unset variables as errors, no globbing, pipefail, ...);
    // not their startup files, an interactive shell, or commands read from the server's input.
    Options posixShell("c!e!E!o:O:xuvfanhBCH", {"command!", "eval!", "norc", "noprofile", "posix", "noediting"});
    posixShell.plusOptions = true;
    for (const char* name : {"sh", "bash", "dash", "zsh", "ksh", "mksh", "lksh", "pdksh", "ash", "hush", "yash", "posh",
                             "csh", "tcsh"})
      shell(name, posixShell);
    shell("fish", Options("c!C!e!E!nN", {"command!", "init-command!", "eval!", "no-execute", "no-config"}));

    auto interpreter = [&](const char* name, Options options) {
      Profile p;
      p.role = Role::interpreter;
      p.options = std::move(options);
      (*t)[name] = std::move(p);
      return &(*t)[name];
    };
    // python: unbuffered, isolated, optimised, warnings (a filter naming no module), -X's
    // development switches (not a bytecode cache elsewhere), a module to run.
    Profile* python = interpreter("python", Options("c!i!m:W:X:bBdEIOPqRsSuv", {"command!", "eval!",
                                                                                 "check-hash-based-pycs="}));
    python->valueRules = {{"W", Refusal::code, warningFilterImports}, {"X", Refusal::code, bytecodeElsewhere}};
    python->moduleOption = "m";
    python->options.lastOptions = {"m"};
    // perl: warnings, taint, library folders, line endings and the loop switches; not -F (its
    // pattern is pasted into code), in-place editing or a script extracted from elsewhere.
    interpreter("perl", Options("e!E!M!m!d^F!wWXtTsanpI:l#0#C#", {"command!", "eval!"}));
    interpreter("ruby", Options("e!r!wW::dI:E:0#", {"command!", "eval!", "require!", "enable=", "disable=",
                                                   "encoding=", "external-encoding=", "internal-encoding=",
                                                   "verbose", "jit", "yjit"}));
    Profile* node = interpreter("node", nodeOptions());
    node->debuggerSubcommands = {"inspect", "debug"};
    Profile* bun = interpreter("bun", Options("e!p!r!", {"eval!", "print!", "preload!", "require!", "import!",
                                                         "inspect^", "inspect-brk^", "inspect-wait^", "smol", "silent",
                                                         "hot", "watch", "bun", "env-file="},
                                              Convention::wholeNames));
    bun->subcommandRunners = {{"x", "bunx"}};
    bun->runSubcommand = "run";
    Options denoOptions("Aq", {"command!", "eval!", "inspect^", "inspect-brk^", "inspect-wait^", "import-map!",
                               "preload!", "quiet", "no-prompt", "no-check", "check", "cached-only", "frozen",
                               "no-lock", "lock=", "watch", "env-file=", "v8-flags="},
                        Convention::clap);
    denoOptions.acceptedPrefixes = {"allow-", "deny-", "unstable"};
    Profile* deno = interpreter("deno", denoOptions);
    deno->refusedSubcommands = {"eval", "repl"};
    deno->runSubcommand = "run";
    interpreter("php", Options("r!B!R!E!d!z!F!S!t!a!nqHf:", {"command!", "eval!"}));
    interpreter("osascript", Options("e!", {"command!", "eval!"}));
    interpreter("tclsh", Options("", {"command!", "eval!"}));
    interpreter("wish", Options("", {"command!", "eval!"}));
    // lua: warnings on; not a module loaded by name (-l, luajit's -j) or bytecode written out.
    interpreter("lua", Options("e!l!b!j!i!WO::", {"command!", "eval!"}));
    // java: the class and module paths, system properties, memory and the like; not a module to
    // run, an agent loaded into the JVM (the JDWP agent is its debugger), the old debugger
    // switches, a command run when it fails, or options read from a file.
    Options javaOptions("", {"cp=", "classpath=", "class-path=", "p=", "module-path=", "add-modules=",
                             "enable-native-access=", "add-opens=", "add-exports=", "add-reads=", "jar", "server",
                             "client", "showversion", "enable-preview", "ea", "da", "esa", "dsa", "enableassertions",
                             "disableassertions", "verbose", "m!", "module!", "agentpath!", "javaagent!", "agentlib",
                             "Xdebug^", "Xrunjdwp^", "XX", "Xbootclasspath!", "upgrade-module-path!",
                             "patch-module!"},
                        Convention::wholeNames);
    javaOptions.singleDashLongOptions = true;
    javaOptions.acceptedPrefixes = {"D", "Xmx", "Xms", "Xss", "Xmn", "Xshare", "Xint", "ea:", "da:"};
    Profile* java = interpreter("java", javaOptions);
    java->valueRules = {{"agentlib", Refusal::debugger, debuggerAgent},
                        {"agentlib", Refusal::code, anyValue},
                        {"XX", Refusal::code, runsCommandOnFailure}};
    for (const char* name : {"awk", "nawk", "mawk", "original-awk", "goawk", "gawk"}) {
      Profile* awk = interpreter(name, Options("e!i!l!E:f:v:F:W:", {"source!", "include!", "load!", "exec=", "file=",
                                                                     "assign=", "field-separator=", "command!", "eval!"}));
      awk->programTextOperand = true;
      awk->programFileOptions = {"f", "E", "file", "exec"};
    }
    // Packages that are interpreters: TypeScript and script runners that take node's options and
    // their own, and run inline code given them like node.
    Profile* tsx = interpreter("tsx", nodeOptions({"no-cache", "tsconfig="}));
    tsx->runSubcommand = "watch";
    for (const char* name : {"esno", "esrun", "babel-node", "vite-node", "jiti", "sucrase-node"})
      interpreter(name, nodeOptions());
    for (const char* name : {"ts-node", "ts-node-esm", "ts-node-script", "ts-node-cwd", "ts-node-transpile-only"})
      interpreter(name, Options("e!p!r!i!TP:", {"eval!", "print!", "require!", "interactive!", "transpile-only",
                                                 "project=", "files", "swc", "esm", "skip-project", "pretty",
                                                 "log-error"}));
    interpreter("zx", Options("e!", {"eval!", "repl!", "shell!", "prefix!", "postfix!", "registry$", "quiet",
                                     "verbose", "ext=", "install"}));
    interpreter("coffee", Options("e!p!r!i!n", {"eval!", "print!", "require!", "interactive!", "nodejs!", "no-header",
                                                "bare", "transpile"}));

    // Launchers: programs that run another in a setting of their own (a namespace, a sandbox, a
    // changed root), which nothing here reads, wherever they are installed.
    for (const char* name : {"bwrap", "unshare", "nsenter", "chroot", "firejail", "systemd-nspawn", "proot",
                             "fakeroot", "fakechroot", "unbuffer", "catchsegv", "runcon", "ld.so"}) {
      Profile p;
      p.role = Role::launcher;
      (*t)[name] = p;
    }
    // A subcommand's profile is named as a reason tells it ("pipx run"): no program is.
    for (auto& [name, profile] : *t) profile.name = name;
    return t;
  }();
  return *table;
}

// Debian's and other systems' names for the same programs.
const std::map<std::string, std::string>& aliases() {
  static const std::map<std::string, std::string> names = {
      {"nodejs", "node"}, {"rbash", "bash"}, {"pypy", "python"}, {"jython", "python"}, {"luajit", "lua"},
      {"pip3", "pip"},
  };
  return names;
}

// ---- npm's options as nopt reads them -------------------------------------------------------------

// The abbreviations table of npm's `abbrev`: every unambiguous prefix of each word, and each word
// itself.
std::map<std::string, std::string, std::less<>> abbreviations(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  std::map<std::string, std::string, std::less<>> table;
  std::string previous;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string& current = words[k];
    const std::string next = k + 1 < words.size() ? words[k + 1] : std::string();
    if (current == next) continue;
    bool nextMatches = true;
    bool previousMatches = true;
    std::size_t j = 0;
    for (; j < current.size(); ++j) {
      nextMatches = nextMatches && j < next.size() && current[j] == next[j];
      previousMatches = previousMatches && j < previous.size() && current[j] == previous[j];
      if (!nextMatches && !previousMatches) {
        ++j;
        break;
      }
    }
    previous = current;
    if (j == current.size()) {
      table[current] = current;
      continue;
    }
    for (; j <= current.size(); ++j) table[current.substr(0, j)] = current;
  }
  return table;
}

// npm's configuration (npm 11): every key nopt knows, the shorthands, and what each key the
// guard accepts takes.
struct NpmConfiguration {
  std::set<std::string, std::less<>> keys;
  std::set<std::string, std::less<>> switches;  // keys whose type includes Boolean: npx takes no value for them
  std::map<std::string, std::vector<std::string>, std::less<>> shorthands;
  std::map<std::string, std::string, std::less<>> keyAbbreviations;
  std::map<std::string, std::string, std::less<>> shorthandAbbreviations;
};

const NpmConfiguration& npmConfiguration() {
  static const NpmConfiguration configuration = [] {
    // "?" after the keys whose type includes Boolean.
    static constexpr std::string_view written[] = {
        "_auth", "access", "all?", "allow-same-version?", "allow-directory", "allow-file", "allow-git",
        "allow-remote", "allow-scripts", "also", "audit?", "audit-level", "auth-type", "before", "bin-links?",
        "browser?", "bypass-2fa?", "ca", "cache", "cache-max", "cache-min", "cafile", "call", "cert", "cidr",
        "color?", "commit-hooks?", "cpu", "dangerously-allow-all-scripts?", "depth", "description?", "dev?", "diff",
        "diff-ignore-all-space?", "diff-name-only?", "diff-no-prefix?", "diff-dst-prefix", "diff-src-prefix",
        "diff-text?", "diff-unified", "dry-run?", "editor", "engine-strict?", "expect-result-count",
        "expect-results?", "expires", "fetch-retries", "fetch-retry-factor", "fetch-retry-maxtimeout",
        "fetch-retry-mintimeout", "fetch-timeout", "force?", "foreground-scripts?", "format-package-lock?", "fund?",
        "git", "git-tag-version?", "global?", "globalconfig", "global-style?", "heading", "https-proxy",
        "if-present?", "ignore-scripts?", "include", "include-staged?", "include-workspace-root?",
        "include-attestations?", "init-author-email", "init-author-name", "init-author-url", "init-license",
        "init-module", "init-type", "init-version", "init-private?", "init.author.email", "init.author.name",
        "init.author.url", "init.license", "init.module", "init.version", "install-links?", "install-strategy",
        "json?", "key", "legacy-bundling?", "legacy-peer-deps?", "libc", "link?", "local-address", "location",
        "lockfile-version", "loglevel", "logs-dir", "logs-max", "long?", "name", "maxsockets", "message",
        "min-release-age", "min-release-age-exclude", "node-gyp", "node-options", "noproxy", "offline?", "omit",
        "omit-lockfile-registry-resolved?", "only", "orgs", "optional?", "os", "otp", "package", "package-lock?",
        "package-lock-only?", "pack-destination", "packages", "parseable?", "allow-scripts-pending?",
        "allow-scripts-pin?", "prefer-dedupe?", "prefer-offline?", "prefer-online?", "prefix", "preid",
        "production?", "progress?", "provenance?", "provenance-file", "proxy", "read-only?", "rebuild-bundle?",
        "registry", "replace-registry-host", "save?", "save-bundle?", "save-dev?", "save-exact?", "save-optional?",
        "save-peer?", "save-prefix", "save-prod?", "sbom-format", "sbom-type", "scope", "scopes", "packages-all?",
        "packages-and-scopes-permission", "orgs-permission", "password", "token-description", "script-shell",
        "searchexclude", "searchlimit", "searchopts", "searchstaleness", "shell", "shrinkwrap?", "sign-git-commit?",
        "sign-git-tag?", "strict-peer-deps?", "strict-allow-scripts?", "strict-ssl?", "tag", "tag-version-prefix",
        "timing?", "umask", "unicode?", "update-notifier?", "usage?", "user-agent", "userconfig", "version?",
        "versions?", "viewer", "which", "workspace", "workspaces?", "workspaces-update?", "yes?"};
    static constexpr std::string_view shorthands[] = {
        "enjoy-by --before", "d --loglevel info", "dd --loglevel verbose", "ddd --loglevel silly",
        "quiet --loglevel warn", "q --loglevel warn", "s --loglevel silent", "silent --loglevel silent",
        "verbose --loglevel verbose", "desc --description", "help --usage", "local --no-global", "n --no-yes",
        "no --no-yes", "porcelain --parseable", "readonly --read-only", "reg --registry",
        "iwr --include-workspace-root", "ws --workspaces", "a --all", "c --call", "f --force", "g --global",
        "L --location", "l --long", "m --message", "p --parseable", "C --prefix", "S --save", "B --save-bundle",
        "D --save-dev", "E --save-exact", "O --save-optional", "P --save-prod", "? --usage", "H --usage",
        "h --usage", "v --version", "w --workspace", "y --yes"};
    NpmConfiguration c;
    for (std::string_view key : written) {
      if (text::endsWith(key, "?")) {
        key.remove_suffix(1);
        c.switches.insert(std::string(key));
      }
      c.keys.insert(std::string(key));
    }
    for (std::string_view line : shorthands) {
      std::vector<std::string> words = text::split(line, ' ');
      const std::string name = words.front();
      words.erase(words.begin());
      c.shorthands[name] = std::move(words);
    }
    c.keyAbbreviations = abbreviations({c.keys.begin(), c.keys.end()});
    std::vector<std::string> shorthandNames;
    for (const auto& [name, expansion] : c.shorthands) shorthandNames.push_back(name);
    c.shorthandAbbreviations = abbreviations(shorthandNames);
    return c;
  }();
  return configuration;
}

// What the npm family takes from the keys the guard accepts: a switch (and an explicit
// "true"/"false" after it, "null" for yes, "always" for color), or a value (any next argument but
// "--").
enum class NpmTakes : std::uint8_t { flag, flagOrNull, flagOrAlways, value };

const std::map<std::string, NpmTakes, std::less<>>& npmAccepted() {
  static const std::map<std::string, NpmTakes, std::less<>> accepted{
      {"yes", NpmTakes::flagOrNull},   {"package", NpmTakes::value},      {"loglevel", NpmTakes::value},
      {"parseable", NpmTakes::flag},   {"prefer-offline", NpmTakes::flag}, {"prefer-online", NpmTakes::flag},
      {"offline", NpmTakes::flag},     {"update-notifier", NpmTakes::flag}, {"fund", NpmTakes::flag},
      {"audit", NpmTakes::flag},       {"progress", NpmTakes::flag},      {"unicode", NpmTakes::flag},
      {"ignore-scripts", NpmTakes::flag}, {"color", NpmTakes::flagOrAlways}};
  return accepted;
}

// What a refused key of npm's does: names another registry, configuration, installation or cache
// folder; runs a command, a shell or a program of its naming; changes whom downloads trust.
Refusal npmRefusal(std::string_view key) {
  static const std::set<std::string, std::less<>> sources{"registry", "userconfig", "globalconfig", "prefix", "cache",
                                                          "replace-registry-host"};
  static const std::set<std::string, std::less<>> code{"call",   "script-shell", "shell",  "node-options", "node-gyp",
                                                       "git",    "editor",       "browser", "viewer",      "init-module"};
  static const std::set<std::string, std::less<>> trust{"strict-ssl", "ca", "cafile", "cert", "key"};
  if (sources.count(key) != 0 || text::endsWith(key, ":registry")) return Refusal::packageSource;
  if (code.count(key) != 0) return Refusal::code;
  if (trust.count(key) != 0) return Refusal::trust;
  return Refusal::notAccepted;
}

// npx's own first pass (npm's bin/npx-cli.js): it turns -p into --package and --shell into
// --script-shell, expands shorthands, skips an option's value when the option is not a switch
// (or, for an option it does not know, when the next argument does not begin with "-"), and puts
// "--" in front of the first argument left: everything from there on is the package's and its
// arguments, never npm's options. An option npx has removed is refused.
struct Token {
  std::string text;
  std::string written;  // the option as the entry wrote it, for a reason
};

std::optional<std::string> npxFirstPass(std::vector<Token>& tokens) {
  static const std::set<std::string, std::less<>> removed{"always-spawn", "ignore-existing", "shell-auto-fallback",
                                                          "npm",          "node-arg",        "n"};
  static const std::set<std::string, std::less<>> extraSwitches{"no-install", "quiet", "q", "version", "v", "help", "h"};
  static const std::set<std::string, std::less<>> takesValue{"package", "p",     "cache", "userconfig", "call", "c",
                                                             "shell",   "npm",   "node-arg", "n"};
  const NpmConfiguration& npm = npmConfiguration();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string arg = tokens[i].text;
    if (arg == "--") return std::nullopt;
    if (arg.empty() || arg[0] != '-') {
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i), Token{"--", "--"});
      return std::nullopt;
    }
    std::string body = arg.substr(arg.find_first_not_of('-') == std::string::npos ? arg.size() : arg.find_first_not_of('-'));
    const std::size_t equals = body.find('=');
    const std::string key = body.substr(0, equals);
    const bool hasValue = equals != std::string::npos;
    const std::string value = hasValue ? body.substr(equals + 1) : std::string();
    if (key == "p") {
      tokens[i].text = "--package" + (hasValue ? "=" + value : std::string());
    } else if (key == "shell") {
      tokens[i].text = "--script-shell" + (hasValue ? "=" + value : std::string());
    } else if (key == "no-install") {
      tokens[i].text = "--yes=false";
    } else if (npm.shorthands.count(key) != 0 && removed.count(key) == 0) {
      std::vector<Token> expansion;
      for (const std::string& word : npm.shorthands.find(key)->second) expansion.push_back({word, tokens[i].written});
      if (hasValue) expansion.push_back({value, tokens[i].written});
      tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i), expansion.begin(), expansion.end());
      --i;
      continue;
    }
    if (removed.count(key) != 0) return tokens[i].written.substr(0, tokens[i].written.find('='));
    const bool isSwitch = npm.switches.count(key) != 0 || extraSwitches.count(key) != 0;
    if (!hasValue && !isSwitch &&
        (takesValue.count(key) != 0 || i + 1 >= tokens.size() || tokens[i + 1].text.empty() ||
         tokens[i + 1].text[0] != '-'))
      ++i;
  }
  return std::nullopt;
}

// How nopt read npm's arguments: the operands in order (those after "--" included), the values
// of the options taken, and the first option refused.
struct NoptReading {
  std::vector<std::string> operands;
  std::vector<std::pair<std::string, std::string>> values;  // key, value
  std::optional<std::string> refused;                       // the option as written
  Refusal refusal = Refusal::none;
};

// nopt's shorthand reading (`resolveShort`): an exact key is itself; an exact shorthand, or a
// cluster of one-letter shorthands ("-yp" is --yes --parseable), expands; an abbreviated key wins
// over an abbreviated shorthand.
std::optional<std::vector<std::string>> npmShorthand(std::string_view arg) {
  const NpmConfiguration& npm = npmConfiguration();
  const std::size_t start = arg.find_first_not_of('-');
  std::string name(start == std::string_view::npos ? std::string_view() : arg.substr(start));
  const auto key = npm.keyAbbreviations.find(name);
  if (key != npm.keyAbbreviations.end() && key->second == name) return std::nullopt;
  if (const auto exact = npm.shorthands.find(name); exact != npm.shorthands.end()) return exact->second;
  // No letters at all ("-" left of "-=x") is an empty cluster: the argument is dropped.
  const bool singles = std::all_of(name.begin(), name.end(), [&](char letter) {
    return npm.shorthands.count(std::string(1, letter)) != 0;
  });
  if (singles) {
    std::vector<std::string> expansion;
    for (char letter : name)
      for (const std::string& word : npm.shorthands.find(std::string(1, letter))->second) expansion.push_back(word);
    return expansion;
  }
  if (key != npm.keyAbbreviations.end()) return std::nullopt;
  if (const auto abbreviated = npm.shorthandAbbreviations.find(name); abbreviated != npm.shorthandAbbreviations.end())
    return npm.shorthands.find(abbreviated->second)->second;
  return std::nullopt;
}

// Reads npm's arguments as nopt does with npm's configuration: options anywhere before "--",
// "--key=value" or "--key value", keys by unambiguous abbreviation, "no-" in front of a key,
// shorthands and clusters of them. The first key the guard does not accept is refused, and told
// by what it is.
NoptReading readNopt(std::vector<Token> tokens) {
  const NpmConfiguration& npm = npmConfiguration();
  NoptReading reading;
  const auto dashesOnly = [](std::string_view text) {
    return text.size() >= 2 && text.find_first_not_of('-') == std::string_view::npos;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string arg = tokens[i].text;
    if (dashesOnly(arg)) {
      for (std::size_t k = i + 1; k < tokens.size(); ++k) reading.operands.push_back(tokens[k].text);
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      reading.operands.push_back(arg);
      continue;
    }
    const std::string written = tokens[i].written.substr(0, tokens[i].written.find('='));
    if (const std::size_t equals = arg.find('='); equals != std::string::npos) {
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i) + 1, Token{arg.substr(equals + 1), tokens[i].written});
      arg.resize(equals);
      tokens[i].text = arg;
    }
    if (const auto expansion = npmShorthand(arg)) {
      std::vector<Token> expanded;
      // A cluster's letters are told one by one ("-yc" refuses "-c").
      const std::size_t start = arg.find_first_not_of('-');
      const std::string name = start == std::string::npos ? std::string() : arg.substr(start);
      const bool cluster = name.size() > 1 && npm.shorthands.count(name) == 0 &&
                           std::all_of(name.begin(), name.end(),
                                       [&](char c) { return npm.shorthands.count(std::string(1, c)) != 0; });
      std::size_t letter = start;
      for (const std::string& word : *expansion) {
        std::string shown = written;
        if (cluster && text::startsWith(word, "--") && letter < arg.size()) shown = std::string("-") + arg[letter++];
        expanded.push_back({word, shown});
      }
      tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i), expanded.begin(), expanded.end());
      if (expansion->empty() || expansion->front() != arg) {
        --i;
        continue;
      }
    }
    std::string key = arg.substr(std::min(arg.find_first_not_of('-'), arg.size()));
    bool negated = false;
    while (text::startsWith(text::asciiLower(key), "no-")) {
      negated = !negated;
      key = key.substr(3);
    }
    if (const auto full = npm.keyAbbreviations.find(key); full != npm.keyAbbreviations.end()) key = full->second;
    const std::string next = i + 1 < tokens.size() ? tokens[i + 1].text : std::string();
    const bool hasNext = i + 1 < tokens.size();
    const auto accepted = npmAccepted().find(key);
    if (accepted == npmAccepted().end()) {
      // The first refused option is told, unless the command itself is refused: the reading goes
      // on for the operands, a refused key taking the next word when it is no switch.
      if (!reading.refused) {
        reading.refused = written;
        reading.refusal = npm.keys.count(key) != 0 || text::endsWith(key, ":registry") ? npmRefusal(key)
                                                                                        : Refusal::notAccepted;
      }
      if (hasNext && !dashesOnly(next) && (next == "true" || next == "false" || (!negated && npm.switches.count(key) == 0 &&
                                                                                  (next.empty() || next[0] != '-'))))
        ++i;
      continue;
    }
    const NpmTakes takes = negated ? NpmTakes::flag : accepted->second;
    if (takes != NpmTakes::value) {
      if (hasNext && (next == "true" || next == "false" || (takes == NpmTakes::flagOrNull && next == "null") ||
                      (takes == NpmTakes::flagOrAlways && next == "always")))
        ++i;
      continue;
    }
    if (!hasNext || dashesOnly(next)) continue;
    reading.values.emplace_back(key, next);
    ++i;
  }
  return reading;
}

// ---- Package references -------------------------------------------------------------------------

bool nameCharacter(char c, std::string_view more) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         more.find(c) != std::string_view::npos;
}

bool namesArchive(std::string_view reference) {
  const std::string lowered = text::asciiLower(reference);
  for (std::string_view suffix : {".tgz", ".tar", ".tar.gz", ".tar.bz2", ".tar.xz", ".zip", ".whl", ".egg"})
    if (text::endsWith(lowered, suffix)) return true;
  return false;
}

// What a package reference that is not a registry name is, as its reason tells it.
std::string sourceOf(std::string_view reference) {
  const std::string lowered = text::asciiLower(reference);
  const auto gitHost = [&] {
    return startsWithAny(lowered, {"git+", "git:", "git@", "github:", "gitlab:", "bitbucket:", "gist:"}) ||
           text::endsWith(lowered, ".git") || lowered.find(".git#") != std::string::npos;
  };
  if (gitHost()) return "a git repository";
  if (lowered.find("://") != std::string::npos) return "a URL";
  if (startsWithAny(lowered, {"file:", ".", "/", "~"}) || namesArchive(lowered)) return "a file, folder or archive";
  if (lowered.find('/') != std::string::npos) return "a git repository";  // npm's user/repo
  return "not a name of the registry";
}

// A name and version of npm's registry: "pkg", "@scope/pkg", each with "@" and a version, range
// or tag, or an alias ("name@npm:other@1") to one. Everything npm-package-arg reads as a URL, a
// git or hosted-git reference ("user/repo", "github:user/repo"), a file, folder or tarball is not.
bool npmRegistryReference(std::string_view reference) {
  if (reference.empty() || namesArchive(reference)) return false;
  std::size_t at = std::string_view::npos;
  std::string_view name = reference;
  if (reference.front() == '@') {
    const std::size_t slash = reference.find('/');
    if (slash == std::string_view::npos || slash == 1) return false;
    at = reference.find('@', slash);
    if (!std::all_of(reference.begin() + 1, reference.begin() + static_cast<std::ptrdiff_t>(slash),
                     [](char c) { return nameCharacter(c, "-._~"); }))
      return false;
    name = reference.substr(slash + 1, at == std::string_view::npos ? std::string_view::npos : at - slash - 1);
  } else {
    at = reference.find('@');
    name = reference.substr(0, at);
  }
  if (name.empty() || name.front() == '.' || name.front() == '_' ||
      !std::all_of(name.begin(), name.end(), [](char c) { return nameCharacter(c, "-._~"); }))
    return false;
  if (at == std::string_view::npos) return true;
  const std::string_view wanted = reference.substr(at + 1);
  if (text::startsWith(wanted, "npm:")) return npmRegistryReference(wanted.substr(4));
  if (!wanted.empty() && wanted.front() == '.') return false;
  return std::all_of(wanted.begin(), wanted.end(), [](char c) { return nameCharacter(c, "-._+^~<>=|* "); });
}

// PEP 440's comparison operators, the longer spelling of each first.
constexpr std::string_view kVersionOperators[] = {"===", "==", "!=", "~=", "<=", ">=", "<", ">"};

// A requirement of Python's registry: a name, optional extras ("pkg[cli]"), then a version
// specifier ("==1.0", ">=1,<2") or uv's "@1.0" or "@latest". A direct reference ("pkg @ URL"),
// a URL, a path, a wheel or an archive, and environment markers, are not.
bool pythonRegistryReference(std::string_view reference) {
  std::size_t i = 0;
  while (i < reference.size() && nameCharacter(reference[i], "-._")) ++i;
  if (i == 0 || !nameCharacter(reference[0], "") || !nameCharacter(reference[i - 1], "")) return false;
  if (namesArchive(reference.substr(0, i))) return false;
  std::string_view rest = reference.substr(i);
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos ||
        !std::all_of(rest.begin() + 1, rest.begin() + static_cast<std::ptrdiff_t>(close),
                     [](char c) { return nameCharacter(c, "-._, "); }))
      return false;
    rest.remove_prefix(close + 1);
  }
  const auto version = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return nameCharacter(c, ".*+!-_"); });
  };
  if (!rest.empty() && rest.front() == '@') return version(rest.substr(1));
  const auto spaced = [](std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
  };
  // Version clauses, each an operator and a version, as PEP 508 reads them: "git+htt" is no name
  // "git" with a version, whatever the runner would make of it.
  if (spaced(rest).empty()) return true;
  for (const std::string& clause : text::split(rest, ',', true)) {
    const std::string_view given = spaced(clause);
    const auto op = std::find_if(std::begin(kVersionOperators), std::end(kVersionOperators),
                                 [&](std::string_view candidate) { return text::startsWith(given, candidate); });
    if (op == std::end(kVersionOperators) || !version(spaced(given.substr(op->size())))) return false;
  }
  return true;
}

// ---- Names --------------------------------------------------------------------------------------

// The text after the last "/", a trailing "/" ignored.
std::string lastComponent(std::string_view command) {
  while (command.size() > 1 && command.back() == '/') command.remove_suffix(1);
  const auto slash = command.rfind('/');
  return std::string(slash == std::string_view::npos ? command : command.substr(slash + 1));
}

const Profile* profileNamed(const std::string& name) {
  const auto it = profiles().find(name);
  return it == profiles().end() ? nullptr : &it->second;
}

std::string unaliased(const std::string& name) {
  const auto alias = aliases().find(name);
  return alias == aliases().end() ? name : alias->second;
}

// What may follow a program's name in the name of a build of it: a version ("3.12", "5.36.0",
// "-5.4", "3.13t"), then platform and build words ("x86_64-linux-gnu", "static", "dbg"), each
// after a "-", "." or "_": "perl5.36-x86_64-linux-gnu", "python3.11", "bash-static".
bool versionOrPlatformSuffix(std::string_view rest) {
  static const std::set<std::string, std::less<>> platformWords{
      "x86", "amd64", "arm64", "aarch64", "i386", "i486", "i586", "i686", "armhf", "armel", "arm", "armv7l",
      "ppc64le", "ppc64el", "s390x", "riscv64", "mips64el", "linux", "gnu", "gnueabi", "gnueabihf", "musl", "pc",
      "unknown", "apple", "darwin", "static", "dbg"};
  if (rest.empty()) return true;
  if (!(rest.front() >= '0' && rest.front() <= '9') && std::string_view("-._").find(rest.front()) == std::string_view::npos)
    return false;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("-._", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view word = rest.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    // A pre-release ("beta3", "rc1") is a version too.
    for (std::string_view stage : {"alpha", "beta", "rc"}) {
      if (text::startsWith(word, stage) && word.size() > stage.size()) {
        word.remove_prefix(stage.size());
        break;
      }
    }
    std::size_t digits = 0;
    while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
    const bool version =
        digits > 0 && (digits == word.size() || (digits + 1 == word.size() && word.back() >= 'a' && word.back() <= 'z'));
    if (!version && platformWords.count(word) == 0) return false;
  }
  return true;
}

// The name the guard knows a program by: lower case, Debian's alternative names mapped, and a
// listed name followed by a version or platform suffix taken for that name ("python3.12" ->
// "python", "/bin/SH" -> "sh", "nodejs" -> "node", "perl5.36-x86_64-linux-gnu" -> "perl"). A name
// the guard does not list comes back lower-cased.
std::string canonicalName(std::string_view path) {
  static const std::size_t longest = [] {
    std::size_t length = 0;
    for (const auto& [name, profile] : profiles()) length = std::max(length, name.size());
    for (const auto& [alias, name] : aliases()) length = std::max(length, alias.size());
    return length;
  }();
  const std::string lowered = text::asciiLower(lastComponent(path));
  for (std::size_t length = std::min(lowered.size(), longest); length > 0; --length) {
    const std::string name = unaliased(lowered.substr(0, length));
    if (profileNamed(name) && versionOrPlatformSuffix(std::string_view(lowered).substr(length)))
      return name;
  }
  return lowered;
}

// The profile of a program by its names: its real file's when that is known (a busybox link
// keeps the name it was called by, which picks the applet), else the name written.
const Profile* profileByName(const std::string& program, const FileView& view) {
  const std::string written = canonicalName(program);
  if (view.realPath && !program.empty() && program.front() == '/') {
    const std::string real = view.realPath(program);
    if (!real.empty()) {
      const std::string realName = canonicalName(real);
      const Profile* profile = profileNamed(realName);
      if (profile && profile->role == Role::multiCall && realName != written) return profileNamed(written);
      if (profile) return profile;
    }
  }
  return profileNamed(written);
}

// "@scope/pkg@1.2.3" -> "pkg"; "node@20" -> "node"; "mcp-server-fetch==1.0" -> "mcp-server-fetch".
std::string packageName(std::string_view reference) {
  if (!reference.empty() && reference.front() == '@') {
    const auto slash = reference.find('/');
    reference = slash == std::string_view::npos ? reference.substr(1) : reference.substr(slash + 1);
  }
  reference = reference.substr(0, reference.find_first_of("@=<>!~[; "));
  return canonicalName(reference);
}

// The name of the package runner whose own script this is, by its file's name:
// "/usr/lib/node_modules/npm/bin/npx-cli.js" is npx, corepack's "dist/pnpx.js" pnpx, npm's
// "npm-cli.js" npm; none for any other script.
const Profile* runnerOfScript(std::string_view script) {
  std::string name = text::asciiLower(lastComponent(script));
  for (std::string_view extension : {".js", ".cjs", ".mjs", ".py"}) {
    if (text::endsWith(name, extension)) {
      name.resize(name.size() - extension.size());
      break;
    }
  }
  if (text::endsWith(name, "-cli")) name.resize(name.size() - 4);
  const Profile* profile = profileNamed(canonicalName(name));
  return profile && profile->role == Role::packageRunner ? profile : nullptr;
}

// The system's library folders: the modules and tools the system, its interpreters and their
// package managers install (the standard libraries, dist-packages, node_modules, /usr/share's
// programs and java archives). A script there is never an MCP server.
bool inLibraryFolder(std::string_view path) {
  static constexpr std::string_view folders[] = {
      "/usr/lib/",       "/usr/lib32/",       "/usr/lib64/",        "/usr/libx32/",         "/usr/libexec/",
      "/usr/share/",     "/usr/local/lib/",   "/usr/local/lib64/",  "/usr/local/libexec/",  "/usr/local/share/",
      "/lib/",           "/lib32/",           "/lib64/",            "/libx32/",             "/opt/homebrew/lib/",
      "/opt/homebrew/share/", "/opt/homebrew/libexec/", "/opt/homebrew/Cellar/", "/opt/homebrew/opt/"};
  return std::any_of(std::begin(folders), std::end(folders),
                     [&](std::string_view folder) { return text::startsWith(path, folder); });
}

// Whether a program is the distribution's own: in its program folders (/usr/bin, /bin, /usr/sbin,
// /sbin) as written or by its real file, or with its real file elsewhere in the distribution's
// folders (/usr/lib/jvm/.../bin/jar behind /usr/bin/jar, /usr/lib/git-core/git). A program npm
// installed globally (its real file in a package of node_modules) is the user's package, whatever
// folder its link is in.
bool distributionProgram(const std::string& program, const FileView& view) {
  static constexpr std::string_view programFolders[] = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};
  static constexpr std::string_view libraryFolders[] = {"/usr/lib/",  "/usr/lib32/", "/usr/lib64/", "/usr/libx32/",
                                                        "/usr/libexec/", "/usr/share/", "/lib/",     "/lib32/",
                                                        "/lib64/",     "/libx32/"};
  const auto inProgramFolder = [](std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view folder = path.substr(0, slash);
    return std::find(std::begin(programFolders), std::end(programFolders), folder) != std::end(programFolders);
  };
  const std::string written = text::standardizedPath(program);
  const std::string real = view.realPath ? view.realPath(program) : std::string();
  if (!real.empty() && real.find("/node_modules/") != std::string::npos) return false;
  return inProgramFolder(written) || inProgramFolder(real) ||
         std::any_of(std::begin(libraryFolders), std::end(libraryFolders),
                     [&](std::string_view folder) { return text::startsWith(real, folder); });
}

// A relative path as the program would open it: from `folder` when one is set (env -C), else
// from the working folder the server inherits.
std::string locatedIn(const std::string& path, const std::string& folder) {
  if (folder.empty() || text::startsWith(path, "/")) return path;
  return folder + "/" + path;
}

// ---- Reading options -----------------------------------------------------------------------------

bool isOption(const std::string& argument) { return argument.size() >= 2 && argument[0] == '-'; }

struct LongMatch {
  const LongOption* option = nullptr;  // the one option meant, when unique
  Refusal refusal = Refusal::none;     // what some refused option that could be meant does
};

// The long option a name stands for, exactly or (`prefixes`) by unique prefix as getopt_long and
// argparse read it. A name that begins a refused option counts as refused whatever else it could
// mean: where the program knows more options than the table, a prefix the table reads as one
// harmless option is ambiguous to the program, which then refuses it.
LongMatch matchLong(const Options& options, std::string_view name, bool prefixes) {
  LongMatch match;
  if (name.empty()) return match;
  int count = 0;
  const LongOption* prefixed = nullptr;
  for (const LongOption& option : options.longs) {
    if (option.name == name) {
      match.option = &option;
      match.refusal = option.refusal;
      return match;
    }
    if (prefixes && text::startsWith(option.name, name)) {
      ++count;
      prefixed = &option;
      if (option.refusal != Refusal::none && match.refusal == Refusal::none) match.refusal = option.refusal;
    }
  }
  if (count == 1) match.option = prefixed;
  return match;
}

// An option's value as given: attached ("-Wx", "--name=x", "-agentlib:x") or in the next argument.
struct OptionValue {
  std::string name;
  std::string value;
  std::size_t argument = 0;  // index of the argument that holds the value
};

// How the options in front of a program's first operand were read.
struct Reading {
  std::size_t operand = 0;                  // index of the first operand (the end when there is none)
  std::optional<std::string> refused;       // the argument that runs code, a module or a debugger
  Refusal refusal = Refusal::none;          // which of those
  std::set<std::string> used;               // names of the options given ("f", "file")
  std::vector<OptionValue> values;          // the values of options that take one
};

// Reads options from args[from..] up to the first operand (or "--"), the way getopt_long reads
// them with "+" leading its option string, and argparse, clap and pflag in front of their
// positionals: clusters of short options, values attached or in the next argument ("-p=x" is
// "x" to clap), long options exactly or (getopt, argparse) by unique prefix. An option the table
// does not list is refused, unless the table reads them all as flags (`strict` off).
Reading readOptions(const Args& args, std::size_t from, const Options& options) {
  Reading reading;
  const auto refuse = [&](const std::string& argument, Refusal refusal) {
    reading.refused = argument;
    reading.refusal = refusal;
  };
  const bool prefixes = !options.singleDashLongOptions &&
                        (options.convention == Convention::getopt || options.convention == Convention::argparse);
  std::size_t i = from;
  for (; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (argument == "--") {
      ++i;
      break;
    }
    if (options.singleDashLongOptions && text::startsWith(argument, "@")) {
      refuse(argument, Refusal::code);  // options read from a file
      return reading;
    }
    const bool plus = options.plusOptions && argument.size() >= 2 && argument[0] == '+';
    if (!isOption(argument) && !plus) break;
    const bool longForm = !plus && (argument[1] == '-' || options.singleDashLongOptions);
    if (longForm) {
      std::string_view body = std::string_view(argument).substr(argument[1] == '-' ? 2 : 1);
      const auto separator = body.find_first_of(options.singleDashLongOptions ? ":=" : "=");
      std::string name(body.substr(0, separator));
      if (options.underscoresAreDashes) std::replace(name.begin(), name.end(), '_', '-');
      const std::string shown = std::string(argument[1] == '-' ? "--" : "-") + std::string(body.substr(0, separator));
      const LongMatch match = matchLong(options, name, prefixes);
      if (match.refusal != Refusal::none) {
        const bool named = match.refusal == Refusal::packageSource || match.refusal == Refusal::trust;
        refuse(named ? shown : argument, match.refusal);
        return reading;
      }
      if (options.refusesScopedRegistry && text::endsWith(name, ":registry")) {
        refuse(shown, Refusal::packageSource);
        return reading;
      }
      if (!match.option && options.strict &&
          std::none_of(options.acceptedPrefixes.begin(), options.acceptedPrefixes.end(),
                       [&](const std::string& prefix) { return text::startsWith(name, prefix); })) {
        refuse(shown, Refusal::notAccepted);
        return reading;
      }
      if (match.option) {
        reading.used.insert(match.option->name);
        if (separator != std::string_view::npos) {
          reading.values.push_back({match.option->name, std::string(body.substr(separator + 1)), i});
        } else if (match.option->value == Value::required) {
          if (++i < args.size()) reading.values.push_back({match.option->name, args[i], i});
        }
        if (options.lastOptions.count(match.option->name) != 0) {
          reading.operand = std::min(i + 1, args.size());
          return reading;
        }
      }
      continue;
    }
    bool last = false;
    for (std::size_t k = 1; k < argument.size(); ++k) {
      const Options::Short& option = options.shorts[static_cast<unsigned char>(argument[k])];
      if (option.refusal != Refusal::none) {
        const bool named = option.refusal == Refusal::packageSource || option.refusal == Refusal::trust;
        refuse(named ? std::string(1, plus ? '+' : '-') + argument[k] : argument, option.refusal);
        return reading;
      }
      if (!option.known) {
        if (!options.strict) continue;
        refuse(std::string(1, plus ? '+' : '-') + argument[k], Refusal::notAccepted);
        return reading;
      }
      const std::string letter(1, argument[k]);
      reading.used.insert(letter);
      if (option.value == Value::required || option.value == Value::optional) {
        if (k + 1 < argument.size()) {
          std::string value = argument.substr(k + 1);
          if (options.convention == Convention::clap && text::startsWith(value, "=")) value.erase(0, 1);
          reading.values.push_back({letter, value, i});
        } else if (option.value == Value::required && ++i < args.size()) {
          reading.values.push_back({letter, args[i], i});  // the value is the next argument
        }
        last = options.lastOptions.count(letter) != 0;
        break;
      }
      if (option.value == Value::digits)
        while (k + 1 < argument.size() && argument[k + 1] >= '0' && argument[k + 1] <= '9') ++k;
    }
    if (last) {
      reading.operand = std::min(i + 1, args.size());
      return reading;
    }
  }
  reading.operand = std::min(i, args.size());
  return reading;
}

// The plain inline-code forms every shell and interpreter is checked for, wherever they stand.
std::optional<std::string> plainCodeArgument(const Args& args, std::size_t from) {
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (argument == "-c" || argument == "-e" || argument == "-E" || text::startsWith(argument, "--command") ||
        text::startsWith(argument, "--eval"))
      return argument;
  }
  return std::nullopt;
}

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

Args tail(const Args& args, std::size_t from) {
  return from >= args.size() ? Args{} : Args(args.begin() + static_cast<std::ptrdiff_t>(from), args.end());
}

// ---- The chain of programs -----------------------------------------------------------------------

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
  // A name npm looks up among the program folders (its global programs, the search path).
  bool foundByName = false;
  // A busybox applet: a name of the system's own.
  bool systemName = false;
};

class Reader {
 public:
  Reader(std::string_view command, const Args& args, std::vector<std::string> roots, const FileView& view)
      : command_(command), args_(args), roots_(std::move(roots)), view_(view) {}

  std::optional<Error> run() {
    pending_.push_back({command_, args_, true});
    int read = 0;
    while (!pending_.empty()) {
      if (++read > maxPrograms) return Error{Error::Kind::tooManyPrograms, command_};
      Frame frame = std::move(pending_.back());
      pending_.pop_back();
      if (auto refused = readFrame(frame)) return refused;
    }
    return systemPlaces();
  }

  // The arguments with each program a wrapper runs that is written as a bare name put as `find`
  // finds it, wrapper after wrapper from the command on.
  FoundPrograms findWrapped(Args args, const ProgramFinder& find) {
    std::string program = command_;
    std::size_t from = 0;
    for (int read = 0; read < maxPrograms; ++read) {
      const Profile* profile = text::startsWith(program, "/") ? profileAt(program) : nullptr;
      if (profile == nullptr || profile->role != Role::wrapper) break;
      const std::variant<Wrapped, Error> wrapped = readWrapper(*profile, tail(args, from), {});
      if (!std::holds_alternative<Wrapped>(wrapped)) break;
      const std::size_t at = from + std::get<Wrapped>(wrapped).program;
      if (at >= args.size()) break;
      std::string& name = args[at];
      if (!name.empty() && name.find('/') == std::string::npos) {
        std::optional<std::string> found = find(name);
        if (!found) return {std::move(args), name};
        name = std::move(*found);
      }
      program = name;
      from = at + 1;
    }
    return {std::move(args), std::nullopt};
  }

 private:
  // Nothing of /proc, /sys, /dev's views of the process or Kestro's own folders as the program or
  // in any argument, as written or where it resolves: relative paths from the inherited folder,
  // and after an env -C from its folder too.
  std::optional<Error> systemPlaces() const {
    const auto refusedAt = [&](const std::string& text, const std::string& folder) -> std::optional<Error> {
      if (reachesSystemPlace(text, folder, view_)) return Error{Error::Kind::systemPlace, text};
      if (reachesOwnPlace(text, folder, view_)) return Error{Error::Kind::ownFile, text};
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

  std::optional<Error> checkPath(const std::string& program) const {
    if (!text::startsWith(program, "/")) return Error{Error::Kind::notAbsolute, program};
    const bool inRoot = std::any_of(roots_.begin(), roots_.end(),
                                    [&](const std::string& root) { return text::startsWith(program, root); });
    if (!inRoot || text::contains(program, "/../") || text::endsWith(program, "/.."))
      return Error{Error::Kind::notInAllowedRoot, program};
    return std::nullopt;
  }

  // The profile of a program at a path: by its names, else by being the same file as a program
  // the guard knows in the program folders (a hard link under any name).
  const Profile* profileAt(const std::string& program) {
    if (const Profile* profile = profileByName(program, view_)) return profile;
    if (!view_.identity || !text::startsWith(program, "/")) return nullptr;
    const std::optional<FileIdentity> identity = view_.identity(program);
    if (!identity) return nullptr;
    const auto& known = knownIdentities();
    const auto it = known.find(*identity);
    return it == known.end() ? nullptr : it->second;
  }

  // The identities of the programs the guard knows in the program folders, found once.
  const std::map<FileIdentity, const Profile*>& knownIdentities() {
    if (identities_) return *identities_;
    identities_.emplace();
    if (!view_.folderEntries) return *identities_;
    for (const std::string& folder : view_.programFolders) {
      for (const std::string& name : view_.folderEntries(folder)) {
        const Profile* profile = profileNamed(canonicalName(name));
        if (profile == nullptr) continue;
        if (const std::optional<FileIdentity> identity = view_.identity(asFolder(folder) + name))
          identities_->emplace(*identity, profile);
      }
    }
    return *identities_;
  }

  // Where a bare name leads among the program folders, as npm's global programs and the search
  // path would find it; none without a view of the files.
  std::optional<std::string> foundInProgramFolders(const std::string& name) const {
    if (!view_.isExecutable || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    for (const std::string& folder : view_.programFolders) {
      const std::string candidate = asFolder(folder) + name;
      if (view_.isExecutable(candidate)) return candidate;
    }
    return std::nullopt;
  }

  std::optional<Error> readFrame(const Frame& frame) {
    if (frame.profile) return readWith(*frame.profile, frame);
    if (frame.isPath) {
      if (auto refused = checkPath(frame.program)) return refused;
      if (const Profile* profile = profileAt(frame.program)) return readWith(*profile, frame);
      if (distributionProgram(frame.program, view_)) return Error{Error::Kind::systemTool, lastComponent(frame.program)};
      return readUnknown(frame);
    }
    // A name: a package, a command a runner looks up, or an applet.
    if (const Profile* profile = profileNamed(canonicalName(frame.program))) return readWith(*profile, frame);
    if (frame.systemName) return Error{Error::Kind::systemTool, frame.program};
    if (frame.foundByName) {
      if (const std::optional<std::string> found = foundInProgramFolders(frame.program)) {
        if (const Profile* profile = profileAt(*found)) return readWith(*profile, frame);
        if (distributionProgram(*found, view_)) return Error{Error::Kind::systemTool, frame.program};
      }
    }
    return readUnknown(frame);
  }

  std::optional<Error> refused(const std::string& argument, Refusal refusal, const Profile* profile = nullptr) const {
    const std::string program = profile ? profile->name : std::string();
    const auto notAccepted = [&](MCPEnvFamily what) {
      return Error{Error::Kind::optionNotAccepted, argument, what, program};
    };
    switch (refusal) {
      case Refusal::debugger: return Error{Error::Kind::debugger, argument};
      case Refusal::notAccepted: return notAccepted(MCPEnvFamily::linkerOrMalformed);
      case Refusal::packageSource: return notAccepted(MCPEnvFamily::packageSource);
      case Refusal::trust: return notAccepted(MCPEnvFamily::trustAnchor);
      case Refusal::code:
        // A runner's option that runs a command or a shell is told as the runner's option.
        if (profile && (profile->role == Role::packageRunner || profile->role == Role::containerRunner))
          return notAccepted(MCPEnvFamily::codeLoader);
        break;
      case Refusal::program:
      case Refusal::none: break;
    }
    return Error{Error::Kind::shellInterpreterArg, argument};
  }

  // The values of options a profile refuses: the argument that holds it is reported.
  std::optional<Error> refusedValue(const Profile& profile, const Reading& reading, const Args& args) const {
    for (const OptionValue& given : reading.values) {
      for (const ValueRule& rule : profile.valueRules) {
        if (rule.option != given.name) continue;
        if (rule.refusal == Refusal::program) {
          if (given.value.find('/') != std::string::npos)
            if (auto error = checkPath(given.value)) return error;
          continue;
        }
        if (!rule.refuses(given.value)) continue;
        if (rule.refusal == Refusal::notAccepted)
          return refused((given.name.size() == 1 ? "-" : "--") + given.name + " '" + given.value + "'",
                         Refusal::notAccepted, &profile);
        return refused(args[given.argument], rule.refusal);
      }
    }
    return std::nullopt;
  }

  // A package a runner is given: a name of its registry, with an optional version.
  std::optional<Error> checkPackage(const Profile& runner, const std::string& reference) const {
    const bool registry = runner.packages == Packages::npm ? npmRegistryReference(reference)
                                                           : pythonRegistryReference(reference);
    if (registry) return std::nullopt;
    return Error{Error::Kind::notFromRegistry, reference, MCPEnvFamily::packageSource, runner.name};
  }

  // Where a wrapper's program stands among its arguments (`args.size()` when it runs none), read
  // as the wrapper reads them: its options and their values, env's assignments, timeout's
  // duration; and the folder it runs the program in.
  struct Wrapped {
    std::size_t program = 0;
    std::string folder;
  };
  std::variant<Wrapped, Error> readWrapper(const Profile& profile, const Args& args, const std::string& folder) const {
    // Any split-string form is refused, whatever parser would read it.
    for (const std::string& argument : args) {
      if (argument == "-S" || text::startsWith(argument, "--split-string")) return *refused("-S", Refusal::code);
    }
    Reading reading = readOptions(args, 0, profile.options);
    if (reading.refused) {
      // env's split-string in any spelling ("-iS", "--sp=") is reported as "-S".
      const bool split = reading.refusal == Refusal::code &&
                         profile.options.shorts[static_cast<unsigned char>('S')].refusal != Refusal::none;
      return *refused(split ? "-S" : *reading.refused, reading.refusal, &profile);
    }
    if (auto error = refusedValue(profile, reading, args)) return *error;
    Wrapped wrapped{reading.operand, folder};
    for (const OptionValue& given : reading.values) {
      const auto& names = profile.folderOptions;
      if (std::find(names.begin(), names.end(), given.name) != names.end())
        wrapped.folder = locatedIn(given.value, wrapped.folder);
    }
    std::size_t& i = wrapped.program;
    if (profile.takesAssignments) {
      // As env reads them: a lone "-" (an empty environment), then every operand holding "="
      // sets a variable, whatever it begins with; the first without one is the program.
      if (i < args.size() && args[i] == "-") ++i;
      for (; i < args.size(); ++i) {
        const std::string& assignment = args[i];
        const std::size_t equals = assignment.find('=');
        if (equals == std::string::npos) break;
        const std::string key = assignment.substr(0, equals);
        if (const auto family = refusedVariable(key, std::string_view(assignment).substr(equals + 1), view_))
          return Error{Error::Kind::environmentKey, key, *family};
      }
    }
    i = std::min(i + static_cast<std::size_t>(profile.leadingOperands), args.size());
    return wrapped;
  }

  std::optional<Error> readWith(const Profile& profile, const Frame& frame) {
    const Args& args = frame.args;
    switch (profile.role) {
      case Role::switchesUser:
        return Error{Error::Kind::switchesUser, frame.program};
      case Role::launcher:
        return Error{Error::Kind::launcher, lastComponent(frame.program)};
      case Role::wrapper: {
        const std::variant<Wrapped, Error> read = readWrapper(profile, args, frame.folder);
        if (const Error* error = std::get_if<Error>(&read)) return *error;
        const Wrapped& wrapped = std::get<Wrapped>(read);
        const std::size_t i = wrapped.program;
        if (wrapped.folder != frame.folder) movedFolders_.emplace_back(wrapped.folder, tail(args, i));
        if (i < args.size()) pending_.push_back({args[i], tail(args, i + 1), true, nullptr, wrapped.folder});
        return std::nullopt;
      }
      case Role::packageRunner:
        if (profile.options.convention == Convention::nopt) return readNpm(profile, frame);
        return readRunner(profile, frame);
      case Role::containerRunner: {
        Reading reading = readOptions(args, 0, profile.options);
        if (reading.refused) return refused(*reading.refused, reading.refusal, &profile);
        return std::nullopt;  // the image, and what runs in its container, are the image's
      }
      case Role::multiCall: {
        const std::size_t i = readOptions(args, 0, profile.options).operand;
        if (i < args.size()) {
          Frame applet{args[i], tail(args, i + 1), false, nullptr, frame.folder};
          applet.systemName = true;
          pending_.push_back(std::move(applet));
        }
        return std::nullopt;
      }
      case Role::shell:
      case Role::interpreter:
        return readCodeRunner(profile, frame);
    }
    return std::nullopt;
  }

  // A runner whose first operand is a subcommand: only the subcommands that run a package (or
  // node, for yarn) are read on; every other one is refused by name.
  std::optional<Error> readSubcommand(const Profile& profile, const Frame& frame, const std::string& word,
                                      Args rest, const std::string& folder) {
    const auto sub = profile.subcommandRunners.find(word);
    const Profile* runner = sub == profile.subcommandRunners.end() ? nullptr : profileNamed(sub->second);
    if (runner == nullptr)
      return Error{Error::Kind::commandNotAccepted, word, MCPEnvFamily::linkerOrMalformed, profile.name};
    return readWith(*runner, {sub->second, std::move(rest), false, nullptr, folder.empty() ? frame.folder : folder});
  }

  // npm and npx, read as nopt reads them (npx after its own first pass): npm's command must be
  // exec; npm's options come from its short list; the packages named by --package, or else the
  // first operand, are names of the registry; what runs is that package's program, or with
  // --package the command named first, which npm finds among its global programs and on the
  // search path before the packages' own.
  std::optional<Error> readNpm(const Profile& profile, const Frame& frame) {
    if (!frame.folder.empty()) return Error{Error::Kind::runnerInFolder, profile.name};
    std::vector<Token> tokens;
    for (const std::string& argument : frame.args) tokens.push_back({argument, argument});
    if (profile.npxArguments) {
      if (const std::optional<std::string> removed = npxFirstPass(tokens)) return refused(*removed, Refusal::notAccepted, &profile);
    }
    const NoptReading reading = readNopt(std::move(tokens));
    Args operands = reading.operands;
    if (profile.subcommands) {
      // npm reads a command by its name, its aliases and any unambiguous abbreviation: among its
      // commands "exe" is exec, and "x" is exec's alias. A refused command is told before a
      // refused option.
      if (operands.empty() && !reading.refused) return Error{Error::Kind::noProgram, profile.name};
      const std::string command = operands.empty() ? std::string() : operands.front();
      if (!operands.empty() && command != "exec" && command != "exe" && command != "x")
        return Error{Error::Kind::commandNotAccepted, command, MCPEnvFamily::linkerOrMalformed, profile.name};
      if (!operands.empty()) operands.erase(operands.begin());
    }
    if (reading.refused) return refused(*reading.refused, reading.refusal, &profile);
    std::vector<std::string> packages;
    for (const auto& [key, value] : reading.values)
      if (key == "package") packages.push_back(value);
    return runPackage(profile, frame, std::move(operands), packages, !packages.empty());
  }

  // pnpm, yarn, bunx, uv, uvx and pipx: their options in front of the package, read as their
  // parser does; a subcommand in front of all.
  std::optional<Error> readRunner(const Profile& profile, const Frame& frame) {
    const Args& args = frame.args;
    Reading reading = readOptions(args, 0, profile.options);
    if (reading.refused) return refused(*reading.refused, reading.refusal, &profile);
    if (auto error = refusedValue(profile, reading, args)) return error;
    std::string folder;
    std::vector<std::string> packages;
    bool namesCommandPackage = false;  // --from, --spec, --package: the operand is a command of it
    for (const OptionValue& given : reading.values) {
      const auto named = [&](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), given.name) != names.end();
      };
      if (named(profile.folderOptions)) folder = locatedIn(given.value, frame.folder);
      if (named(profile.packageOptions)) {
        packages.push_back(given.value);
        namesCommandPackage = true;
      }
      if (named(profile.packageListOptions))
        for (const std::string& package : text::split(given.value, ',')) packages.push_back(package);
    }
    const std::size_t i = reading.operand;
    if (profile.subcommands) {
      if (i >= args.size()) return std::nullopt;  // the runner's own help
      return readSubcommand(profile, frame, args[i], tail(args, i + 1), folder);
    }
    Frame here = frame;
    if (!folder.empty()) here.folder = folder;
    // A runner started in a folder the entry names reads that folder's settings (.npmrc, uv.toml,
    // pip.conf), which can name another registry or index: only uv running the folder's own
    // project, with no package named besides, may start there.
    if (!here.folder.empty() && !(profile.projectRunner && packages.empty()))
      return Error{Error::Kind::runnerInFolder, profile.name};
    if (profile.projectRunner) {
      for (const std::string& package : packages)
        if (auto error = checkPackage(profile, package)) return error;
      return runProject(here, tail(args, i));
    }
    return runPackage(profile, here, tail(args, i), packages, namesCommandPackage);
  }

  // What a runner runs once its options are read: its packages are names of its registry; the
  // first operand is the package, or (a package named by an option) the command to run; a runner
  // given nothing runs a shell on the server's input (npm) or nothing.
  std::optional<Error> runPackage(const Profile& profile, const Frame& frame, Args operands,
                                  const std::vector<std::string>& packages, bool operandIsCommand) {
    for (const std::string& package : packages)
      if (auto error = checkPackage(profile, package)) return error;
    if (operands.empty()) {
      if (profile.findsProgramsByName) return Error{Error::Kind::noProgram, profile.name};
      return std::nullopt;
    }
    const std::string first = operands.front();
    Args rest = tail(operands, 1);
    // No package or command is named with a blank: this is a command line for a shell to run.
    if (first.find_first_of(" \t\n") != std::string::npos) return Error{Error::Kind::commandString, first};
    if (operandIsCommand && profile.operandIsCommandWithPackage) {
      if (profile.findsProgramsByName && first.find('/') != std::string::npos) {
        pending_.push_back({first, std::move(rest), true, nullptr, frame.folder});
        return std::nullopt;
      }
      if (profile.packages == Packages::python)
        if (auto error = checkPackage(profile, first)) return error;
      Frame command{first, std::move(rest), false, nullptr, frame.folder};
      command.foundByName = profile.findsProgramsByName;
      pending_.push_back(std::move(command));
      return std::nullopt;
    }
    if (auto error = checkPackage(profile, first)) return error;
    Frame package{packageName(first), std::move(rest), false, nullptr, frame.folder};
    // npm runs a bare name found among its global programs or the program folders before it
    // fetches a package of that name.
    package.foundByName = profile.findsProgramsByName && first.find_first_of("@/") == std::string::npos;
    pending_.push_back(std::move(package));
    return std::nullopt;
  }

  // uv run: a script (read as python reads it), a program by its path, or a command of the
  // project's or of the search path, by its name.
  std::optional<Error> runProject(const Frame& frame, const Args& operands) {
    if (operands.empty()) return std::nullopt;
    const std::string& first = operands.front();
    if (first.find_first_of(" \t\n") != std::string::npos) return Error{Error::Kind::commandString, first};
    if (text::endsWith(first, ".py") || text::endsWith(first, ".pyw")) {
      if (frame.folder != "") movedFolders_.emplace_back(frame.folder, operands);
      return readScriptAt(locatedIn(first, frame.folder), frame.folder, tail(operands, 1));
    }
    if (first.find('/') != std::string::npos) {
      pending_.push_back({locatedIn(first, frame.folder), tail(operands, 1), true, nullptr, frame.folder});
      return std::nullopt;
    }
    Frame command{first, tail(operands, 1), false, nullptr, frame.folder};
    command.foundByName = true;
    pending_.push_back(std::move(command));
    return std::nullopt;
  }

  std::optional<Error> readCodeRunner(const Profile& profile, const Frame& frame) {
    const Args& args = frame.args;
    if (auto plain = plainCodeArgument(args, 0)) return refused(*plain, Refusal::code);
    Reading reading = readOptions(args, 0, profile.options);
    if (reading.refused) return refused(*reading.refused, reading.refusal, &profile);
    if (auto error = refusedValue(profile, reading, args)) return error;
    if (!profile.moduleOption.empty() && reading.used.count(profile.moduleOption) != 0)
      return readModule(reading, profile, frame);
    const std::size_t operand = reading.operand;
    if (operand >= args.size()) return std::nullopt;
    const std::string& first = args[operand];
    if (profile.programTextOperand) {
      const bool fromFile = std::any_of(profile.programFileOptions.begin(), profile.programFileOptions.end(),
                                        [&](const std::string& name) { return reading.used.count(name) != 0; });
      if (!fromFile) return refused(first, Refusal::code);
      return std::nullopt;  // the operands are the files it reads
    }
    const auto named = [&](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), first) != list.end();
    };
    if (named(profile.refusedSubcommands)) return refused(first, Refusal::code);
    if (named(profile.debuggerSubcommands)) return refused(first, Refusal::debugger);
    if (const auto sub = profile.subcommandRunners.find(first); sub != profile.subcommandRunners.end()) {
      if (const Profile* runner = profileNamed(sub->second))
        return readWith(*runner, {sub->second, tail(args, operand + 1), false, nullptr, frame.folder});
    }
    std::size_t script = operand;
    if (!profile.runSubcommand.empty() && first == profile.runSubcommand) {
      Reading run = readOptions(args, operand + 1, profile.options);
      if (run.refused) return refused(*run.refused, run.refusal, &profile);
      script = run.operand;
      if (script >= args.size()) return std::nullopt;
    }
    return readScriptAt(locatedIn(args[script], frame.folder), frame.folder, tail(args, script + 1));
  }

  // A module python is told to run (the arguments after it are the module's): uv, pipx and pip
  // are those runners; a debugger is refused, and so is a module of the standard library or the
  // system's packages (timeit, cProfile, http.server: stock tools that run code they are given,
  // never an MCP server). Without a view of the files, where it comes from can't be told: refused.
  std::optional<Error> readModule(const Reading& reading, const Profile& profile, const Frame& frame) {
    const auto given = std::find_if(reading.values.begin(), reading.values.end(),
                                    [&](const OptionValue& value) { return value.name == profile.moduleOption; });
    if (given == reading.values.end()) return refused("-" + profile.moduleOption, Refusal::code);
    const std::string& module = given->value;
    static const std::set<std::string, std::less<>> runners{"uv", "pipx", "pip"};
    if (runners.count(module) != 0)
      return readWith(*profileNamed(module), {module, tail(frame.args, reading.operand), false, nullptr, frame.folder});
    if (isDebuggerModule(module)) return refused(frame.args[given->argument], Refusal::debugger);
    if (!view_.identity || !view_.folderEntries) return refused(frame.args[given->argument], Refusal::code);
    if (isSystemModule(module.substr(0, module.find('.')))) return Error{Error::Kind::libraryScript, module};
    return std::nullopt;
  }

  // Whether python would find a top-level module in the system's library folders: the standard
  // library, its compiled modules, and the dist- and site-packages of the system's pythons.
  bool isSystemModule(const std::string& top) const {
    if (top.empty()) return true;
    const auto exists = [&](const std::string& path) { return view_.identity(path).has_value(); };
    for (const char* root : {"/usr/lib", "/usr/lib64", "/usr/local/lib", "/usr/local/lib64", "/opt/homebrew/lib"}) {
      for (const std::string& entry : view_.folderEntries(root)) {
        if (!text::startsWith(entry, "python")) continue;
        const std::string library = std::string(root) + "/" + entry;
        for (const std::string& folder :
             {library, library + "/dist-packages", library + "/site-packages", library + "/lib-dynload"}) {
          if (exists(folder + "/" + top + ".py") || exists(folder + "/" + top)) return true;
          for (const std::string& file : view_.folderEntries(folder))
            if (text::startsWith(file, top + ".") && text::endsWith(file, ".so")) return true;
        }
      }
    }
    return false;
  }

  // The script an interpreter or shell runs, judged by where it is written to be and by its real
  // file (a relative path from the folder the program runs in).
  std::optional<Error> readScriptAt(const std::string& located, const std::string& folder, Args rest) {
    const std::string real = view_.realPath && !located.empty() ? view_.realPath(located) : std::string();
    const Profile* runner = runnerOfScript(real.empty() ? located : real);
    if (runner == nullptr) runner = runnerOfScript(located);
    if (runner) {
      pending_.push_back({located, std::move(rest), false, runner, folder});
      return std::nullopt;
    }
    const std::string written = text::startsWith(located, "/") ? text::standardizedPath(located) : std::string();
    if (inLibraryFolder(written) || inLibraryFolder(real)) return Error{Error::Kind::libraryScript, located};
    return std::nullopt;
  }

  // Whether an argument is a path to a program the server could start: an executable file, or
  // without a view of the files, a program the guard knows or one of the system's own.
  bool namesProgramPath(const std::string& argument, const std::string& folder) const {
    if (argument.empty() || argument[0] == '-' || argument.find('/') == std::string::npos) return false;
    if (view_.isExecutable) return view_.isExecutable(locatedIn(argument, folder));
    return argument[0] == '/' && profileByName(argument, view_) != nullptr;
  }

  // The profile of a word that names a program: a path by what it leads to (a folder or data
  // file named "fish" or "bash-5.2" is no program), else a bare name by its name.
  const Profile* profileOfWord(const std::string& word, const std::string& folder) {
    if (word.empty() || word[0] == '-') return nullptr;
    if (word.find('/') == std::string::npos) return profileNamed(canonicalName(word));
    if (!view_.isExecutable) return word[0] == '/' ? profileByName(word, view_) : nullptr;
    const std::string located = locatedIn(word, folder);
    return view_.isExecutable(located) ? profileAt(located) : nullptr;
  }

  // Whether a word is an inline-code or debugger option of an interpreter ("-c", "-e", "--eval=").
  static bool isCodeOption(const Profile& interpreter, const std::string& word) {
    if (plainCodeArgument({word}, 0)) return true;
    const Reading reading = readOptions({word}, 0, interpreter.options);
    return reading.refused && (reading.refusal == Refusal::code || reading.refusal == Refusal::debugger);
  }

  // A program the guard does not know does with ordinary arguments what the user chose when they
  // switched the entry on; what it must not be handed is a command. A path to an executable file
  // (also as an option's value) makes it a launcher; a shell named anywhere inside an argument
  // ("--exec=/bin/sh -c …", "-wrapper sh,-c", "-Fsh"), or an interpreter followed by its
  // inline-code option ("python -c …"), is a command as a string. A bare word that names another
  // installed program ("--browser chromium") is a value.
  std::optional<Error> readUnknown(const Frame& frame) {
    const Args& args = frame.args;
    for (const std::string& argument : args) {
      bool names = namesProgramPath(argument, frame.folder);
      const std::size_t equals = argument.find('=');
      if (!names && isOption(argument) && equals != std::string::npos)
        names = namesProgramPath(argument.substr(equals + 1), frame.folder);
      if (names) return Error{Error::Kind::launcher, lastComponent(frame.program)};
    }
    std::vector<std::pair<std::string, std::size_t>> words;  // each word and the argument it is in
    for (std::size_t i = 0; i < args.size(); ++i) {
      for (std::string& word : wordsIn(args[i])) words.emplace_back(std::move(word), i);
    }
    for (std::size_t k = 0; k < words.size(); ++k) {
      const Profile* profile = profileOfWord(words[k].first, frame.folder);
      if (profile == nullptr) continue;
      if (profile->role == Role::shell) return Error{Error::Kind::commandString, args[words[k].second]};
      if (profile->role == Role::interpreter && k + 1 < words.size() && isCodeOption(*profile, words[k + 1].first))
        return Error{Error::Kind::commandString, args[words[k + 1].second]};
    }
    return std::nullopt;
  }

  std::string command_;
  const Args& args_;
  std::vector<std::string> roots_;
  const FileView& view_;
  std::vector<Frame> pending_;
  // Where env -C or a runner moved a program, and the arguments judged from there.
  std::vector<std::pair<std::string, Args>> movedFolders_;
  std::optional<std::map<FileIdentity, const Profile*>> identities_;
};

}  // namespace

// A path with its links resolved up to /proc: what lies there (/proc/self/fd/N) is the process's
// own, so it is told as written, not as this process's streams resolve. Empty when it does not
// resolve.
std::string resolvedUpToProc(const std::string& path) {
  std::string pending = path;
  if (pending.empty()) return {};
  if (pending.front() != '/') {
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return {};
    pending = std::string(here) + "/" + pending;
  }
  std::string resolved;
  int links = 0;
  std::vector<std::string> rest = text::split(pending, '/');
  std::reverse(rest.begin(), rest.end());
  while (!rest.empty()) {
    std::string part = std::move(rest.back());
    rest.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const auto slash = resolved.rfind('/');
      resolved.resize(slash == std::string::npos ? 0 : slash);
      continue;
    }
    const std::string next = resolved + "/" + part;
    if (under(next, "/proc")) {
      std::string whole = next;
      while (!rest.empty()) {
        whole += "/" + rest.back();
        rest.pop_back();
      }
      return text::standardizedPath(whole);
    }
    struct stat status {};
    if (::lstat(next.c_str(), &status) != 0) return {};
    if (!S_ISLNK(status.st_mode)) {
      resolved = next;
      continue;
    }
    if (++links > 40) return {};
    char target[PATH_MAX];
    const ssize_t length = ::readlink(next.c_str(), target, sizeof target - 1);
    if (length < 0) return {};
    const std::string written(target, static_cast<std::size_t>(length));
    if (!written.empty() && written.front() == '/') resolved.clear();
    std::vector<std::string> parts = text::split(written, '/');
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) rest.push_back(*it);
  }
  return resolved.empty() ? "/" : resolved;
}

FileView systemView(std::vector<std::string> programFolders, std::vector<std::string> ownFolders) {
  FileView view;
  view.realPath = resolvedUpToProc;
  view.privateFolder = [](const std::string& folder) {
    const uid_t self = ::geteuid();
    std::string path = text::standardizedPath(folder);
    while (true) {
      struct stat status {};
      if (::stat(path.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) return false;
        if ((status.st_uid != 0 && status.st_uid != self) || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
      }
      if (path == "/") return true;
      const auto slash = path.rfind('/');
      path = slash == 0 ? "/" : path.substr(0, slash);
    }
  };
  view.ownFolders = std::move(ownFolders);
  view.identity = [](const std::string& path) -> std::optional<FileIdentity> {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  };
  view.isExecutable = [](const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  view.folderEntries = [](const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* directory = ::opendir(folder.c_str())) {
      while (const dirent* entry = ::readdir(directory)) names.emplace_back(entry->d_name);
      ::closedir(directory);
    }
    return names;
  };
  view.programFolders = std::move(programFolders);
  return view;
}

const std::vector<std::string>& systemRoots() {
  static const std::vector<std::string> roots{"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/", "/usr/local/",
                                              "/opt/homebrew/"};
  return roots;
}

std::optional<MCPCommandValidationError> validate(std::string_view command, const std::vector<std::string>& args,
                                                  std::string_view bundleRoot,
                                                  const std::vector<std::string>& extraAllowedRoots,
                                                  const FileView& view) {
  std::vector<std::string> roots = systemRoots();
  if (!bundleRoot.empty()) roots.push_back(asFolder(bundleRoot));
  for (const std::string& root : extraAllowedRoots) {
    if (!root.empty()) roots.push_back(asFolder(root));
  }
  return Reader(command, args, std::move(roots), view).run();
}

FoundPrograms findWrappedPrograms(std::string_view command, std::vector<std::string> args, const FileView& view,
                                  const ProgramFinder& find) {
  const Args judged = args;
  return Reader(command, judged, {}, view).findWrapped(std::move(args), find);
}

std::optional<MCPEnvRefusal> refusedEnvironment(const std::optional<MCPStringMap>& env, const FileView& view) {
  if (!env) return std::nullopt;
  for (const auto& [key, value] : *env) {
    if (const std::optional<MCPEnvFamily> family = refusedVariable(key, value, view)) return MCPEnvRefusal{key, *family};
  }
  return std::nullopt;
}

std::optional<std::string> rejectedEnvKey(const std::optional<MCPStringMap>& env) {
  if (const std::optional<MCPEnvRefusal> refusal = refusedEnvironment(env)) return refusal->key;
  return std::nullopt;
}

}  // namespace MCPCommandValidator

}  // namespace kestro
