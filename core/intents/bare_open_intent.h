#pragma once
// A bare request to open something ("Open Gmail.", "launch spotify please") read as an application
// name or a web address, so the delegated agent can open it at once without a model step.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestro::BareOpenIntent {

struct UrlTarget {
  std::string url;
  std::string label;  // the name to speak for it
  bool operator==(const UrlTarget&) const = default;
};

struct AppTarget {
  std::string name;
  bool operator==(const AppTarget&) const = default;
};

using Target = std::variant<UrlTarget, AppTarget>;

// The target of a delegated task text: the whole text as one bare open request, or a first
// sentence that is one, followed only by hedging clauses a relaying model tends to add ("Open
// Gmail. The user did not specify which account.").
std::optional<Target> target(std::string_view taskText);

// One sentence read as a bare open request.
std::optional<Target> bareTarget(std::string_view sentence);

}  // namespace kestro::BareOpenIntent
