#pragma once
// What a start of Kestro is asked to do, read from its command line. A first start runs the
// assistant and then does what it was asked; a later start in the same session hands the request
// to the Kestro that runs and ends. Anything the command line does not know is refused, with the
// usage, before anything starts.
//
//   kestro              the panel (the sign-in window while signed out); nothing more at a first start
//   kestro --talk       begins a spoken session, or ends the one that runs
//   kestro --type       opens the typing row, or closes it
//   kestro --settings   opens Settings

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

enum class LaunchRequest { show, talk, type, settings };

struct CommandLine {
  LaunchRequest request = LaunchRequest::show;
  bool help = false;
  // Why the command line was refused (an unknown argument, two requests); the program says it
  // with the usage and ends.
  std::optional<std::string> error;
};

// `arguments` without the program's own name (Qt's options already taken out).
CommandLine parseCommandLine(const std::vector<std::string>& arguments);
std::string usageText();

// The request's name as an action of the desktop's application entry and of the session bus
// ("talk", "type", "settings"; "" for show, which is the entry itself), and back.
std::string_view actionName(LaunchRequest request);
std::optional<LaunchRequest> requestOfAction(std::string_view action);
// The option that asks for it ("--talk"; "" for show).
std::string_view optionOf(LaunchRequest request);

}  // namespace kestro
