#pragma once
// npm's arguments read as npm reads them: nopt with npm's configuration (every key npm knows, its
// shorthands and abbreviations), and npx's own first pass before it.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/mcp/command_guard/options.h"

namespace kestro::command_guard {

// npm's configuration (npm 11): every key nopt knows, the shorthands, and their abbreviations.
struct NpmConfiguration {
  std::set<std::string, std::less<>> keys;
  std::set<std::string, std::less<>> switches;  // keys whose type includes Boolean: npx takes no value for them
  std::map<std::string, std::vector<std::string>, std::less<>> shorthands;
  std::map<std::string, std::string, std::less<>> keyAbbreviations;
  std::map<std::string, std::string, std::less<>> shorthandAbbreviations;
};
const NpmConfiguration& npmConfiguration();

struct Token {
  std::string text;
  std::string written;  // the option as the entry wrote it, for a reason
};

// npx's own first pass (npm's bin/npx-cli.js): after it, everything from the "--" it puts in
// front of the first argument left is the package's and its arguments, never npm's options. An
// option npx has removed is returned, to be refused.
std::optional<std::string> npxFirstPass(std::vector<Token>& tokens);

// How nopt read npm's arguments: the operands in order (those after "--" included), the values
// of the options taken, and the first option refused, told by what it does.
struct NoptReading {
  std::vector<std::string> operands;
  std::vector<std::pair<std::string, std::string>> values;  // key, value
  std::optional<std::string> refused;                       // the option as written
  Refusal refusal;
};

// The first key the guard does not accept is refused; the reading goes on for the operands.
NoptReading readNopt(std::vector<Token> tokens);

}  // namespace kestro::command_guard
