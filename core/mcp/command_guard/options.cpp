#include "core/mcp/command_guard/options.h"

#include <algorithm>

#include "core/text/text.h"

namespace kestro::command_guard {

Options::Options(std::string_view shortLetters, std::initializer_list<std::string_view> longNames,
                 std::initializer_list<RefusedOptions> refused, Convention reading)
    : convention(reading) {
  for (std::size_t i = 0; i < shortLetters.size(); ++i) {
    Short& option = shorts[static_cast<unsigned char>(shortLetters[i])];
    option.known = true;
    while (i + 1 < shortLetters.size() && (shortLetters[i + 1] == ':' || shortLetters[i + 1] == '#')) {
      const char mark = shortLetters[++i];
      if (mark == '#') option.value = Value::digits;
      if (mark == ':') option.value = option.value == Value::required ? Value::optional : Value::required;
    }
  }
  for (std::string_view written : longNames) add(written);
  for (const RefusedOptions& group : refused) refuse(group.names, group.refusal);
}

void Options::add(std::string_view written) {
  LongOption option;
  const char mark = written.empty() ? '\0' : written.back();
  if (mark == '=' || mark == '?') written.remove_suffix(1);
  option.name = std::string(written);
  option.value = mark == '=' ? Value::required : mark == '?' ? Value::optional : Value::none;
  longs.push_back(std::move(option));
}

void Options::refuse(std::string_view names, Refusal refusal) {
  for (const std::string& name : text::split(names, ' ')) {
    if (name.size() == 1 && !singleDash()) {
      Short& option = shorts[static_cast<unsigned char>(name[0])];
      option.known = true;
      option.refusal = refusal;
    } else {
      longs.push_back({name, Value::none, refusal});
    }
  }
}

std::string optionAsWritten(const Options& options, const std::string& name) {
  if (options.singleDash()) return "-" + name;
  return (name.size() == 1 ? "-" : "--") + name;
}

namespace {

bool isOption(const std::string& argument) { return argument.size() >= 2 && argument[0] == '-'; }

struct LongMatch {
  const LongOption* option = nullptr;  // the one option meant, when unique
  Refusal refusal;                     // what some refused option that could be meant does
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
      if (option.refusal && !match.refusal) match.refusal = option.refusal;
    }
  }
  if (count == 1) match.option = prefixed;
  return match;
}

// A refused option is told by its name when what it does is an effect (a package source, a file
// written), and whole when it is code or a debugger ("--inspect=0.0.0.0:9229").
bool toldByName(Refusal refusal) { return refusal.kind == Refusal::Kind::effect; }

}  // namespace

// Reads options the way getopt_long reads them with "+" leading its option string, and argparse,
// clap, pflag, Go's flag and java in front of their positionals: clusters of short options,
// values attached or in the next argument ("-p=x" is "x" to clap), long options exactly or
// (getopt, argparse) by unique prefix. An option the table does not list is refused, unless the
// table reads them all as flags (`strict` off).
Reading readOptions(const Args& args, std::size_t from, const Options& options) {
  Reading reading;
  std::size_t i = from;
  const auto refuse = [&](const std::string& shown, Refusal refusal) {
    reading.refused = shown;
    reading.refusal = refusal;
    reading.operand = i;
  };
  const bool prefixes = options.convention == Convention::getopt || options.convention == Convention::argparse;
  const std::string_view separators = options.convention == Convention::java ? ":=" : "=";
  for (; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (argument == "--") {
      ++i;
      break;
    }
    if (options.convention == Convention::java && text::startsWith(argument, "@")) {
      refuse(argument, kInlineCode);  // options read from a file
      return reading;
    }
    const bool plus = options.plusOptions && argument.size() >= 2 && argument[0] == '+';
    if (!isOption(argument) && !plus) break;
    const bool longForm = !plus && (argument[1] == '-' || options.singleDash());
    if (longForm) {
      std::string_view body = std::string_view(argument).substr(argument[1] == '-' ? 2 : 1);
      const auto separator = body.find_first_of(separators);
      std::string name(body.substr(0, separator));
      if (options.underscoresAreDashes) std::replace(name.begin(), name.end(), '_', '-');
      const std::string shown = std::string(argument[1] == '-' ? "--" : "-") + std::string(body.substr(0, separator));
      const LongMatch match = matchLong(options, name, prefixes);
      if (match.refusal) {
        refuse(toldByName(match.refusal) ? shown : argument, match.refusal);
        return reading;
      }
      if (options.refusesScopedRegistry && text::endsWith(name, ":registry")) {
        refuse(shown, Effect::packageSource);
        return reading;
      }
      if (!match.option) {
        const auto prefix = std::find_if(options.acceptedPrefixes.begin(), options.acceptedPrefixes.end(),
                                         [&](const std::string& p) { return text::startsWith(name, p); });
        if (prefix == options.acceptedPrefixes.end()) {
          if (options.strict) {
            refuse(shown, Effect::notAccepted);
            return reading;
          }
          continue;
        }
        reading.used.insert(*prefix);
        reading.values.push_back({*prefix, std::string(body.substr(prefix->size())), i});
        continue;
      }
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
      continue;
    }
    bool last = false;
    for (std::size_t k = 1; k < argument.size(); ++k) {
      const Options::Short& option = options.shorts[static_cast<unsigned char>(argument[k])];
      const std::string letter(1, argument[k]);
      if (option.refusal) {
        refuse(toldByName(option.refusal) ? std::string(1, plus ? '+' : '-') + letter : argument, option.refusal);
        return reading;
      }
      if (!option.known) {
        if (!options.strict) continue;
        refuse(std::string(1, plus ? '+' : '-') + letter, Effect::notAccepted);
        return reading;
      }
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

}  // namespace kestro::command_guard
