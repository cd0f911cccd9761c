#pragma once
// The frontmost browser tab as the model sees it: its address and, for an online office document,
// the document's kind and id (so "this doc" can be reached through the connected-app tools).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::BrowserTabContext {

struct DriveDoc {
  std::string kind;  // display name of the document kind, such as "Google Doc"
  std::string id;
  bool operator==(const DriveDoc&) const = default;
};

// The longest tab address quoted into the context line, in characters.
inline constexpr std::size_t maxQuotedURLLength = 400;

std::optional<DriveDoc> driveDoc(std::string_view address);

// "[Browser tab: <address>]", with the document's kind and id for an online office document;
// nothing for an absent or blank address.
std::optional<std::string> contextLine(const std::optional<std::string>& urlString);

}  // namespace kestro::BrowserTabContext
