// Shells and interpreters: each runs a script of the user's, with the options before it from a
// short list; what follows the script (or jar, or module) is that program's own. Inline code, a
// module loaded by name, code loaded from elsewhere and debuggers are refused by what they are.
#include "core/mcp/command_guard/folders.h"
#include "core/mcp/command_guard/programs.h"
#include "core/text/text.h"

namespace kestro::command_guard {

namespace {

// A python warning filter ("action:message:category:module:lineno") whose category names a
// module: python imports that module to find the class ("ignore::pkg.Class").
bool warningFilterImports(std::string_view filter, const FileView&) {
  const std::vector<std::string> fields = text::split(filter, ':', true);
  return fields.size() >= 3 && fields[2].find('.') != std::string::npos;
}

// python -X pycache_prefix=DIR: compiled modules are read from DIR, where a planted one runs.
bool bytecodeElsewhere(std::string_view option, const FileView&) { return text::startsWith(option, "pycache_prefix"); }

// java -agentlib:jdwp=...: the debugger's wire protocol on a port or socket.
bool debuggerAgent(std::string_view agent, const FileView&) { return text::startsWith(agent, "jdwp"); }
bool anyValue(std::string_view, const FileView&) { return true; }

// java -XX:OnError=cmd, -XX:OnOutOfMemoryError=cmd: a command run when the JVM fails; -XX:Flags=,
// -XX:VMOptionsFile=: options read from a file.
bool runsCommandOnFailure(std::string_view option, const FileView&) {
  for (std::string_view word : {"OnError", "OnOutOfMemoryError", "Flags", "VMOptionsFile", "CompileCommandFile"})
    if (option.find(word) != std::string_view::npos) return true;
  return false;
}

// java -XX:JVMCILibPath=DIR: the JVM loads its compiler's library from DIR.
bool loadsCompilerLibrary(std::string_view option, const FileView&) {
  return option.find("JVMCILibPath") != std::string_view::npos;
}

// java -Dcom.sun.management.jmxremote...: a management port through which whoever reaches it runs
// code in the JVM, a debugger by another name.
bool managementPort(std::string_view property, const FileView&) {
  return text::startsWith(property, "com.sun.management.jmxremote");
}

// A class or module path with a place in a temporary or download folder.
bool pathInTemporaryFolder(std::string_view value, const FileView& view) {
  for (const std::string& place : text::split(value, ':', true))
    if (temporaryOrDownload(text::standardizedPath(place), view.home)) return true;
  return false;
}

// node's harmless options: memory and stack sizes, warnings and traces, module resolution,
// source maps, an env file whose keys pass, the TLS and DNS defaults. Its inspector and legacy
// debugger in every spelling, and the options that load code (a module to require or import, a
// loader, a test reporter, an OpenSSL configuration, a startup snapshot, node's own
// configuration file), are refused as such.
Profile nodeRow(const char* name, std::initializer_list<std::string_view> more = {}) {
  Options options("C:",
                  {"conditions=", "disable-warning=", "dns-result-order=", "env-file=", "env-file-if-exists=",
                   "icu-data-dir=", "input-type=", "max-http-header-size=", "title=", "unhandled-rejections=",
                   "watch-path=", "stack-size=", "max-old-space-size=", "max-semi-space-size=",
                   "experimental-default-type=", "experimental-specifier-resolution=", "enable-source-maps",
                   "no-warnings", "no-deprecation", "trace-warnings", "trace-deprecation", "trace-uncaught",
                   "throw-deprecation", "pending-deprecation", "preserve-symlinks", "preserve-symlinks-main",
                   "expose-gc", "abort-on-uncaught-exception", "experimental-vm-modules", "experimental-modules",
                   "experimental-json-modules", "experimental-fetch", "no-experimental-fetch",
                   "experimental-strip-types", "experimental-transform-types", "experimental-require-module",
                   "experimental-detect-module", "experimental-websocket", "use-openssl-ca", "use-bundled-ca",
                   "openssl-legacy-provider", "no-addons", "frozen-intrinsics", "watch",
                   "no-network-family-autoselection"},
                  {{"e p r c i eval print require import loader experimental-loader run check interactive "
                    "openssl-config snapshot-blob experimental-config-file test-reporter test-reporter-destination",
                    kInlineCode},
                   {"inspect inspect-brk inspect-wait inspect-port inspect-publish-uid debug debug-brk debug-port",
                    kDebugger}},
                  Convention::wholeNames);
  for (std::string_view option : more) options.add(option);
  options.underscoresAreDashes = true;
  return {.name = name,
          .role = Role::interpreter,
          .options = std::move(options),
          .valueRules = {envFileValue("env-file"), envFileValue("env-file-if-exists")}};
}

Profile shellRow(const char* name, Options options) {
  return {.name = name, .role = Role::shell, .options = std::move(options)};
}

Profile interpreterRow(const char* name, Options options) {
  return {.name = name, .role = Role::interpreter, .options = std::move(options)};
}

// The shells' set options (tracing, unset variables as errors, no globbing, pipefail, ...); not
// their startup files, an interactive shell, or commands read from the server's input.
Options posixShell() {
  Options options("o:O:xuvfanhBCH", {"norc", "noprofile", "posix", "noediting"},
                  {{"c e E command eval", kInlineCode}});
  options.plusOptions = true;
  return options;
}

}  // namespace

const std::vector<Profile>& interpreterRows() {
  static const std::vector<Profile> rows = [] {
    std::vector<Profile> r;
    for (const char* name : {"sh", "bash", "dash", "zsh", "ksh", "mksh", "lksh", "pdksh", "ash", "hush", "yash", "posh",
                             "csh", "tcsh"})
      r.push_back(shellRow(name, posixShell()));
    r.push_back(shellRow("fish", Options("nN", {"no-execute", "no-config"},
                                         {{"c C e E command init-command eval", kInlineCode}})));
    // python: unbuffered, isolated, optimised, warnings (a filter naming no module), -X's
    // development switches (not a bytecode cache elsewhere), a module to run.
    Options python("m:W:X:bBdEIOPqRsSuv", {"check-hash-based-pycs="}, {{"c i command eval", kInlineCode}});
    python.lastOptions = {"m"};
    r.push_back({.name = "python",
                 .role = Role::interpreter,
                 .options = std::move(python),
                 .valueRules = {refusesValue("W", Effect::importsModule, warningFilterImports),
                                refusesValue("X", Effect::codeElsewhere, bytecodeElsewhere)},
                 .moduleOption = "m"});
    // perl: warnings, taint, library folders, line endings and the loop switches; not -F (its
    // pattern is pasted into code), in-place editing or a script extracted from elsewhere.
    r.push_back(interpreterRow("perl", Options("wWXtTsanpI:l#0#C#", {}, {{"e E M m F command eval", kInlineCode},
                                                                      {"d", kDebugger}})));
    r.push_back(interpreterRow("ruby", Options("wW::dI:E:0#",
                                               {"enable=", "disable=", "encoding=", "external-encoding=",
                                                "internal-encoding=", "verbose", "jit", "yjit"},
                                               {{"e r command eval require", kInlineCode}})));
    Profile node = nodeRow("node");
    node.debuggerSubcommands = {"inspect", "debug"};
    r.push_back(std::move(node));
    r.push_back({.name = "bun",
                 .role = Role::interpreter,
                 .options = Options("", {"smol", "silent", "hot", "watch", "bun", "env-file="},
                                    {{"e p r eval print preload require import", kInlineCode},
                                     {"inspect inspect-brk inspect-wait", kDebugger}},
                                    Convention::wholeNames),
                 .valueRules = {envFileValue("env-file")},
                 .runSubcommand = "run",
                 .subcommandRunners = {{"x", "bunx"}}});
    Options deno("Aq", {"quiet", "no-prompt", "no-check", "check", "cached-only", "frozen", "no-lock", "lock=", "watch",
                        "env-file?", "v8-flags="},
                 {{"command eval import-map preload", kInlineCode}, {"inspect inspect-brk inspect-wait", kDebugger}},
                 Convention::clap);
    deno.acceptedPrefixes = {"allow-", "deny-", "unstable"};
    r.push_back({.name = "deno",
                 .role = Role::interpreter,
                 .options = std::move(deno),
                 .valueRules = {envFileValue("env-file")},
                 .runSubcommand = "run",
                 .refusedSubcommands = {"eval", "repl"}});
    r.push_back(interpreterRow("php", Options("nqHf:", {}, {{"r B R E d z F S t a command eval", kInlineCode}})));
    r.push_back(interpreterRow("osascript", Options("", {}, {{"e command eval", kInlineCode}})));
    r.push_back(interpreterRow("tclsh", Options("", {}, {{"command eval", kInlineCode}})));
    r.push_back(interpreterRow("wish", Options("", {}, {{"command eval", kInlineCode}})));
    // lua: warnings on; not a module loaded by name (-l, luajit's -j) or bytecode written out.
    r.push_back(interpreterRow("lua", Options("WO::", {}, {{"e l b j i command eval", kInlineCode}})));
    // java: the class and module paths (none in a temporary or download folder), system
    // properties (not a management port), memory and the like; not a module to run, an agent
    // loaded into the JVM (the JDWP agent is its debugger), the old debugger switches, a command
    // run when it fails, or options read from a file. What follows -jar's archive is the server's.
    Options java("",
                 {"cp=", "classpath=", "class-path=", "p=", "module-path=", "add-modules=", "enable-native-access=",
                  "add-opens=", "add-exports=", "add-reads=", "jar", "server", "client", "showversion",
                  "enable-preview", "ea", "da", "esa", "dsa", "enableassertions", "disableassertions", "verbose",
                  "agentlib", "XX"},
                 {{"m module", kInlineCode},
                  {"agentpath javaagent Xbootclasspath upgrade-module-path patch-module", Effect::loadsCode},
                  {"Xdebug Xrunjdwp", kDebugger}},
                 Convention::java);
    java.acceptedPrefixes = {"D", "Xmx", "Xms", "Xss", "Xmn", "Xshare", "Xint"};
    std::vector<ValueRule> javaValues = {refusesValue("agentlib", kDebugger, debuggerAgent),
                                         refusesValue("agentlib", Effect::loadsCode, anyValue),
                                         refusesValue("XX", kInlineCode, runsCommandOnFailure),
                                         refusesValue("XX", Effect::loadsCode, loadsCompilerLibrary),
                                         refusesValue("D", kDebugger, managementPort)};
    for (const char* path : {"cp", "classpath", "class-path", "p", "module-path"})
      javaValues.push_back(refusesValue(path, Effect::codeFromElsewhere, pathInTemporaryFolder));
    r.push_back({.name = "java", .role = Role::interpreter, .options = std::move(java), .valueRules = std::move(javaValues)});
    for (const char* name : {"awk", "nawk", "mawk", "original-awk", "goawk", "gawk"})
      r.push_back({.name = name,
                   .role = Role::interpreter,
                   .options = Options("E:f:v:F:W:", {"exec=", "file=", "assign=", "field-separator="},
                                      {{"e i l source include load command eval", kInlineCode}}),
                   .programTextOperand = true,
                   .programFileOptions = {"f", "E", "file", "exec"}});
    // Packages that are interpreters: TypeScript and script runners that take node's options and
    // their own, and run inline code given them like node.
    Profile tsx = nodeRow("tsx", {"no-cache", "tsconfig="});
    tsx.runSubcommand = "watch";
    r.push_back(std::move(tsx));
    for (const char* name : {"esno", "esrun", "babel-node", "vite-node", "jiti", "sucrase-node"})
      r.push_back(nodeRow(name));
    for (const char* name : {"ts-node", "ts-node-esm", "ts-node-script", "ts-node-cwd", "ts-node-transpile-only"})
      r.push_back(interpreterRow(name, Options("TP:",
                                               {"transpile-only", "project=", "files", "swc", "esm", "skip-project",
                                                "pretty", "log-error"},
                                               {{"e p r i eval print require interactive", kInlineCode}})));
    r.push_back(interpreterRow("zx", Options("", {"quiet", "verbose", "ext=", "install"},
                                             {{"e eval repl shell prefix postfix", kInlineCode},
                                              {"registry", Effect::packageSource}})));
    r.push_back(interpreterRow("coffee", Options("n", {"no-header", "bare", "transpile"},
                                                 {{"e p r i eval print require interactive nodejs", kInlineCode}})));
    return r;
  }();
  return rows;
}

}  // namespace kestro::command_guard
