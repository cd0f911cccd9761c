/*
 * Reads the arguments into one request, and translates requests to and from action names and
 * options. The parser and the three lookups share one table, so adding a request there reaches all
 * of them, while the usage text and the conflict message spell the options out themselves.
 */
#include "core/shell/command_line.h"

#include <array>

namespace kestro {

namespace {

struct Row {
  LaunchRequest request;
  std::string_view action;
  std::string_view option;
};

// show has no row, which is why its action and option come out as "" and why the action "" names
// no request.
constexpr std::array<Row, 3> kRequests{{
    {LaunchRequest::talk, "talk", "--talk"},
    {LaunchRequest::type, "type", "--type"},
    {LaunchRequest::settings, "settings", "--settings"},
}};

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  // Tells a request that was made from the default show; without it the first --talk would already
  // differ from show and be refused.
  bool asked = false;
  for (const std::string& argument : arguments) {
    // Parsing goes on after help, so "--help --bogus" reports an error as well as help.
    if (argument == "--help" || argument == "-h") {
      line.help = true;
      continue;
    }
    const Row* found = nullptr;
    for (const Row& row : kRequests)
      if (argument == row.option) found = &row;
    if (!found) {
      line.error = "unknown argument: " + argument;
      return line;
    }
    // Repeating the same option is harmless; only a different second request is refused.
    if (asked && line.request != found->request) {
      line.error = "only one of --talk, --type and --settings can be asked for at a time";
      return line;
    }
    line.request = found->request;
    asked = true;
  }
  return line;
}

std::string usageText() {
  return "Usage: kestro [--talk | --type | --settings]\n"
         "  (none)      show Kestro's panel, or its sign-in window while signed out\n"
         "  --talk      begin a spoken session, or end the one that runs\n"
         "  --type      open the typing row, or close it\n"
         "  --settings  open Settings\n"
         "A Kestro that already runs in this session does what a later start asks, and the later start ends.\n";
}

std::string_view actionName(LaunchRequest request) {
  for (const Row& row : kRequests)
    if (row.request == request) return row.action;
  return "";
}

std::optional<LaunchRequest> requestOfAction(std::string_view action) {
  for (const Row& row : kRequests)
    if (row.action == action) return row.request;
  return std::nullopt;
}

std::string_view optionOf(LaunchRequest request) {
  for (const Row& row : kRequests)
    if (row.request == request) return row.option;
  return "";
}

}  // namespace kestro
