#pragma once
// How a program's options are written in the guard's tables, and the one reader of the
// conventions their parsers follow (getopt's, argparse's, clap's, Go's pflag and flag, java's).
// npm's nopt has a reader of its own (npm_options.h).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/mcp/mcp_command_validator.h"

namespace kestro::command_guard {

using Args = std::vector<std::string>;
using Effect = MCPOptionEffect;
using Error = MCPCommandValidationError;
using Family = MCPEnvFamily;

// How a program's parser reads its options.
enum class Convention : std::uint8_t {
  getopt,      // GNU getopt_long with "+": clusters, values attached or next, long options by unique prefix
  argparse,    // Python's argparse (pipx): read the same way, long options by unique prefix
  clap,        // Rust's clap (uv, uvx, deno): long options by their whole names, "-p=x" is "x"
  wholeNames,  // node's, bun's, Go's pflag (docker, podman): long options by their whole names, clusters
  java,        // java's: long options behind one "-", values after ":" or "="; "@file" reads options from a file
  goFlags,     // Go's flag package (go, gopls): "-name" or "--name", whole names, values after "=" or next
  nopt,        // npm's nopt: options anywhere before "--", by abbreviation, shorthand and cluster
};

// How an option takes its value: not at all; the rest of its cluster or else the next argument;
// the rest of its cluster only (or "=value" for a long option); the digits right after it.
enum class Value : std::uint8_t { none, required, optional, digits };

// What a refused option does: inline code or a debugger, told by sentences of their own, or one
// of the effects a runner's, wrapper's or container's option is told by.
struct Refusal {
  enum class Kind : std::uint8_t { none, inlineCode, debugger, effect };
  Kind kind = Kind::none;
  Effect effect = Effect::notAccepted;

  constexpr Refusal() = default;
  constexpr Refusal(Effect what) : kind(Kind::effect), effect(what) {}  // NOLINT: a table's column
  constexpr explicit Refusal(Kind k) : kind(k) {}
  explicit operator bool() const { return kind != Kind::none; }
};
inline constexpr Refusal kInlineCode{Refusal::Kind::inlineCode};
inline constexpr Refusal kDebugger{Refusal::Kind::debugger};

// A table's refused options, all doing one thing: names apart by blanks, one letter for a short
// option ("o output"; every name is long in java's and Go's conventions).
struct RefusedOptions {
  std::string_view names;
  Refusal refusal;
};

struct LongOption {
  std::string name;
  Value value = Value::none;
  Refusal refusal;
};

// A program's options as its parser reads them. Accepted short options are written like getopt's
// option string: a letter, then ":" (value required), "::" (optional) or "#" (digits only).
// Accepted long options are "name", "name=" (value required) or "name?" (optional value). Every
// option a table neither accepts nor refuses is refused as not accepted (`strict`).
struct Options {
  Options() = default;
  Options(std::string_view shortLetters, std::initializer_list<std::string_view> longNames,
          std::initializer_list<RefusedOptions> refused = {}, Convention reading = Convention::getopt);

  void add(std::string_view written);
  void refuse(std::string_view names, Refusal refusal);

  struct Short {
    Value value = Value::none;
    Refusal refusal;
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
  // Long options accepted by how their names begin (java's "-Dname=value", deno's "--allow-net");
  // the rest of the name is the value a value rule sees.
  std::vector<std::string> acceptedPrefixes;
  // Options after which the program reads no more of its own (python's -m: the rest is the
  // module's).
  std::set<std::string> lastOptions;
  // Options the table does not list are refused; busybox's applets read their own.
  bool strict = true;

  bool singleDash() const { return convention == Convention::java || convention == Convention::goFlags; }
};

// An option's value as given: attached ("-Wx", "--name=x", "-agentlib:x") or in the next argument.
struct OptionValue {
  std::string name;
  std::string value;
  std::size_t argument = 0;  // index of the argument that holds the value
};

// How the options in front of a program's first operand were read.
struct Reading {
  std::size_t operand = 0;              // index of the first operand (the end when there is none), or of
                                        // the refused option
  std::optional<std::string> refused;   // the option as it is told
  Refusal refusal;                      // what it does
  std::set<std::string> used;           // names of the options given ("f", "file")
  std::vector<OptionValue> values;      // the values of options that take one
};

// Reads options from args[from..] up to the first operand (or "--") as the program's own
// parser would.
Reading readOptions(const Args& args, std::size_t from, const Options& options);

// "-" + a one-letter name, "--" + a longer one (one "-" for java's and Go's): an option as a
// reason names it.
std::string optionAsWritten(const Options& options, const std::string& name);

}  // namespace kestro::command_guard
