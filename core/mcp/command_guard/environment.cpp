// The environment key families: each row names keys (exactly, by how they begin, or by a word in
// them, letter case ignored) and the family they are refused in, with what they load or change.
// The first row that names a key decides; the rows after the table judge keys by their values.
#include "core/mcp/command_guard/environment.h"

#include <algorithm>
#include <set>
#include <vector>

#include "core/mcp/command_guard/folders.h"
#include "core/text/text.h"

namespace kestro::command_guard {

namespace {

// How a row names keys: the whole key, how it begins, a word in it, a word in a key of uv's, or a
// word in the value.
enum class Match : std::uint8_t { key, prefix, word, uvWord, valueWord };

struct KeyRow {
  Family family;
  Match match;
  std::vector<std::string_view> names;
};

const std::vector<KeyRow>& keyRows() {
  static const std::vector<KeyRow> rows = {
      // The dynamic linker loads what these name.
      {Family::linkerOrMalformed, Match::prefix, {"LD_", "DYLD_"}},
      // A bus address that starts a program: libdbus runs it when the server connects.
      {Family::codeLoader, Match::valueWord, {"UNIXEXEC:"}},
      // A dynamic linker, an interpreter, a shell or a debugger loads or runs code named there
      // (python's warning filters and breakpoint hook and keyring's backend import a module by
      // name; perl's debugger options name a port to serve; node's and bun's options, java's,
      // go's and cargo's flags and wrappers, a compiler's flags that load a plug-in, Chromium's
      // flags inside Qt WebEngine, an Electron program run as node, bundler's Gemfile).
      {Family::codeLoader, Match::key,
       {"GCONV_PATH", "GLIBC_TUNABLES", "NODE_OPTIONS", "NODE_PATH", "NODE_REPL_EXTERNAL_MODULE", "BUN_OPTIONS",
        "PYTHONPATH", "PYTHONSTARTUP", "PYTHONHOME", "PYTHONUSERBASE", "PYTHONWARNINGS", "PYTHONBREAKPOINT",
        "PYTHONPLATLIBDIR", "PYTHONPYCACHEPREFIX", "PYTHON_KEYRING_BACKEND", "PERL5LIB", "PERLLIB", "PERL5OPT",
        "PERL5DB", "PERLDB_OPTS", "RUBYLIB", "RUBYOPT", "BUNDLE_GEMFILE", "BASH_ENV", "ENV", "ZDOTDIR", "SHELLOPTS",
        "PS4", "PROMPT_COMMAND", "LUA_INIT", "LUA_PATH", "LUA_CPATH", "TCLLIBPATH", "PHPRC", "PHP_INI_SCAN_DIR",
        "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "JAVA_OPTS", "OPENSSL_MODULES", "OPENSSL_ENGINES",
        "ELECTRON_RUN_AS_NODE", "GOFLAGS", "GOENV", "CGO_CFLAGS", "CGO_CPPFLAGS", "CGO_CXXFLAGS", "CGO_FFLAGS",
        "CGO_LDFLAGS", "RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER", "CARGO_BUILD_RUSTC_WRAPPER", "RUSTFLAGS",
        "QTWEBENGINE_CHROMIUM_FLAGS"}},
      // A program runs a command named there: a pager and the key files less reads its commands
      // from, an editor, a browser, a password prompt, git's helpers, the protocols git may run
      // (ext:: runs a command) and the configuration that can name more, and Google's credential
      // files' commands.
      {Family::codeLoader, Match::key,
       {"LESSOPEN", "LESSCLOSE", "LESSKEYIN", "LESSKEYIN_SYSTEM", "LESSKEY", "LESSKEY_SYSTEM", "PAGER", "MANPAGER",
        "EDITOR", "VISUAL", "BROWSER", "SSH_ASKPASS", "SUDO_ASKPASS", "GIT_SSH", "GIT_SSH_COMMAND", "GIT_PAGER",
        "GIT_EDITOR", "GIT_SEQUENCE_EDITOR", "GIT_ASKPASS", "GIT_EXTERNAL_DIFF", "GIT_PROXY_COMMAND", "GIT_EXEC_PATH",
        "GIT_TEMPLATE_DIR", "GIT_CONFIG", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_PARAMETERS",
        "GIT_CONFIG_COUNT", "GIT_ALLOW_PROTOCOL", "GOOGLE_EXTERNAL_ACCOUNT_ALLOW_EXECUTABLES"}},
      {Family::codeLoader, Match::prefix,
       {"BASH_FUNC_", "LUA_INIT_", "LUA_PATH_", "LUA_CPATH_", "GIT_CONFIG_KEY_", "GIT_CONFIG_VALUE_"}},
      // The daemon, context, registry or configuration (with its credential helpers) a container
      // runner talks to: -H, --context and --config by another name.
      {Family::containerDaemon, Match::key,
       {"DOCKER_HOST", "DOCKER_CONTEXT", "DOCKER_CONFIG", "DOCKER_CERT_PATH", "DOCKER_TLS_VERIFY", "DOCKER_TLS",
        "CONTAINER_HOST", "CONTAINER_CONNECTION", "CONTAINER_SSHKEY", "CONTAINERS_CONF", "CONTAINERS_REGISTRIES_CONF",
        "CONTAINERS_STORAGE_CONF", "REGISTRY_AUTH_FILE"}},
      // TLS libraries write every connection's secrets where this names, whatever the file is.
      {Family::secretsOut, Match::key, {"SSLKEYLOGFILE"}},
      // The certificates downloads trust, and the switches that stop them being checked, in every
      // spelling the runtimes and libraries read.
      {Family::trustAnchor, Match::key, {"OPENSSL_CONF", "DENO_CERT", "DENO_TLS_CA_STORE", "PIP_CERT"}},
      {Family::trustAnchor, Match::prefix, {"SSL_CERT_"}},
      {Family::trustAnchor, Match::word,
       {"CA_BUNDLE", "CA_CERT", "CACERT", "CAFILE", "CA_FILE", "CAPATH", "CA_PATH", "CAINFO", "CERT_FILE", "CERT_DIR",
        "SSL_ROOTS", "STRICT_SSL", "NO_VERIFY", "SSL_VERIFY", "TLS_VERIFY", "VERIFY_SSL", "HTTPSVERIFY",
        "REJECT_UNAUTHORIZED", "INSECURE"}},
      // The package runners' configuration, every key of which the runner reads as a setting
      // (npm's, also read by pnpm, yarn 1 and bun; yarn's, pnpm's, bun's, corepack's, pip's,
      // pipx's), go's module proxy and deno's JSR registry, and uv's keys that name where packages
      // or uv itself come from or a file its settings or requirements are read from (its other
      // keys, and libuv's UV_THREADPOOL_SIZE, stay).
      {Family::packageSource, Match::prefix, {"NPM_CONFIG_", "YARN_", "PNPM_CONFIG_", "BUN_CONFIG_", "COREPACK_", "PIP_", "PIPX_"}},
      {Family::packageSource, Match::key, {"GOPROXY", "JSR_URL"}},
      {Family::packageSource, Match::uvWord,
       {"INDEX", "FIND_LINKS", "MIRROR", "_URL", "CONFIG", "ENV_FILE", "CONSTRAINT", "OVERRIDE", "REQUIREMENT", "KEYRING"}},
      // The folders runners read their settings, caches, tools and interpreters from (a planted
      // .npmrc, uv.toml, user site or cache there names other code), curl's and wget's settings
      // files, and the project uv reads its settings and dependencies from.
      {Family::configPlace, Match::key,
       {"HOME", "DENO_DIR", "DENO_INSTALL_ROOT", "BUN_INSTALL", "BUN_INSTALL_CACHE_DIR", "UV_CACHE_DIR", "UV_TOOL_DIR",
        "UV_TOOL_BIN_DIR", "UV_PYTHON_INSTALL_DIR", "UV_PROJECT_ENVIRONMENT", "NVM_DIR", "VOLTA_HOME", "CURL_HOME",
        "WGETRC", "UV_PROJECT", "UV_WORKING_DIRECTORY"}},
      {Family::configPlace, Match::prefix, {"XDG_"}},
  };
  return rows;
}

bool rowNames(const KeyRow& row, const std::string& upper, const std::string& upperValue) {
  return std::any_of(row.names.begin(), row.names.end(), [&](std::string_view name) {
    switch (row.match) {
      case Match::valueWord: return upperValue.find(name) != std::string::npos;
      case Match::key: return upper == name;
      case Match::prefix: return text::startsWith(upper, name);
      case Match::word: return upper.find(name) != std::string::npos;
      case Match::uvWord: return text::startsWith(upper, "UV_") && upper.find(name, 3) != std::string::npos;
    }
    return false;
  });
}

// Keys that make a runtime load code from, or pick a runtime or browser in, the places they
// name: refused unless each is in the system's program or library folders (git's folders, whose
// hooks and configuration git runs, among them; the graphics, video, image and sound libraries'
// driver and module files; the folders getconf, SASL, PipeWire and ruby's gems run code from).
const std::set<std::string, std::less<>>& codePlaces() {
  static const std::set<std::string, std::less<>> keys{
      "CLASSPATH", "JAVA_HOME", "DOTNET_STARTUP_HOOKS", "DOTNET_ROOT", "DOTNET_ADDITIONAL_DEPS", "DOTNET_SHARED_STORE",
      "CORECLR_PROFILER_PATH", "CORECLR_PROFILER_PATH_64", "MONO_PATH", "GIO_EXTRA_MODULES", "GIO_MODULE_DIR",
      "GTK_MODULES", "GTK3_MODULES", "GTK_PATH", "GTK_EXE_PREFIX", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH",
      "QML2_IMPORT_PATH", "QML_IMPORT_PATH", "GST_PLUGIN_PATH", "GST_PLUGIN_SYSTEM_PATH", "GI_TYPELIB_PATH",
      "TCL_LIBRARY", "TK_LIBRARY", "LIBGL_DRIVERS_PATH", "PREFIX", "DESTDIR", "GIT_DIR", "GIT_COMMON_DIR",
      "GIT_WORK_TREE", "GOROOT", "PUPPETEER_EXECUTABLE_PATH", "PUPPETEER_BROWSER_PATH", "PUPPETEER_CACHE_DIR",
      "PLAYWRIGHT_BROWSERS_PATH", "CHROME_PATH", "CHROME_BIN", "CHROMIUM_PATH", "FIREFOX_BIN",
      "ELECTRON_OVERRIDE_DIST_PATH", "NODE_EXTRA_MODULES", "VK_ICD_FILENAMES", "VK_DRIVER_FILES",
      "VK_ADD_DRIVER_FILES", "VK_LAYER_PATH", "VK_ADD_LAYER_PATH", "__EGL_VENDOR_LIBRARY_FILENAMES",
      "__EGL_VENDOR_LIBRARY_DIRS", "LIBVA_DRIVERS_PATH", "VDPAU_DRIVER_PATH", "GBM_BACKENDS_PATH",
      "GDK_PIXBUF_MODULE_FILE", "GDK_PIXBUF_MODULEDIR", "GTK_IM_MODULE_FILE", "ALSA_CONFIG_PATH", "ALSA_PLUGIN_DIR",
      "PIPEWIRE_MODULE_DIR", "SPA_PLUGIN_DIR", "SASL_PATH", "GETCONF_DIR", "GEM_PATH", "GEM_HOME"};
  return keys;
}

// Keys naming a program a runner starts (uv's interpreter, node-gyp's python, compiler and make
// when a package builds, the shell npm runs scripts with): refused when they name one outside the
// system's roots and the user's program places.
const std::set<std::string, std::less<>>& programKeys() {
  static const std::set<std::string, std::less<>> keys{"UV_PYTHON", "PYTHON", "SHELL", "CC", "CXX", "MAKE", "RUSTC",
                                                       "NODE_GYP_FORCE_PYTHON"};
  return keys;
}

std::string upperCased(std::string_view key) {
  std::string upper(key);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

}  // namespace

std::optional<Family> refusedVariable(std::string_view key, std::string_view value, const FileView& view) {
  const std::string upper = upperCased(key);
  const bool control =
      std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  if (key.empty() || control || key.find('=') != std::string_view::npos || value.find('\0') != std::string_view::npos)
    return Family::linkerOrMalformed;
  // bash's exported functions ("BASH_FUNC_ls%%").
  if (text::endsWith(key, "%%")) return Family::codeLoader;
  const std::string upperValue = upperCased(value);
  for (const KeyRow& row : keyRows())
    if (rowNames(row, upper, upperValue)) return row.family;
  if (upper == "VIRTUAL_ENV" && !privatePlace(value, view)) return Family::configPlace;
  if (upper == "PATH") {
    for (const std::string& folder : text::split(value, ':', true))
      if (!underSystemRoot(folder) && !privatePlace(folder, view)) return Family::programPlace;
  }
  if (programKeys().count(upper) != 0 && namesProgramOutsidePlaces(value, view)) return Family::programPlace;
  // GTK looks a module named without a folder up in the system's module folders.
  if (codePlaces().count(upper) != 0 && !namesOnlySystemPlaces(value, upper == "GTK_MODULES" || upper == "GTK3_MODULES"))
    return Family::programPlace;
  if (reachesSystemPlace(value, {}, view)) return Family::systemPlace;
  if (reachesOwnPlace(value, {}, view)) return Family::ownPlace;
  if (reachesImportFile(value, {}, view)) return Family::importFile;
  return std::nullopt;
}

std::optional<std::pair<std::string, Family>> refusedInEnvFile(std::string_view text, const FileView& view) {
  for (std::string line : text::split(text, '\n', true)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string_view rest = line;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.empty() || rest.front() == '#') continue;
    if (text::startsWith(rest, "export ")) rest.remove_prefix(7);
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) continue;
    std::string key = text::trimmed(rest.substr(0, equals));
    std::string value = text::trimmed(rest.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'' || value.front() == '`') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (const std::optional<Family> family = refusedVariable(key, value, view)) return std::make_pair(key, *family);
  }
  return std::nullopt;
}

}  // namespace kestro::command_guard
