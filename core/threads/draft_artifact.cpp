/*
 * Finds the address to open after a tool call, by one of two routes. A document call's path is cut
 * out of its result text and made a file address, leaving the memory alone; another call is first
 * recorded in the memory, whose newest artifact is then compared with the one from before the run.
 */
#include "core/threads/draft_artifact.h"

#include "core/text/text.h"
#include "core/tools/percent_encoding.h"
#include "core/tools/tool_catalog.h"

namespace kestro::DraftArtifact {

std::optional<std::string> savedDocumentPath(std::string_view resultText) {
  const std::size_t to = resultText.find(" to ");
  if (to == std::string_view::npos) return std::nullopt;
  const std::string rest = text::trimmed(resultText.substr(to + 4));
  std::string path;
  std::size_t end = std::string::npos;
  for (std::string_view ending :
       {std::string_view(" and opened it"), std::string_view(" (couldn't auto-open it)"),
        std::string_view(". To show it to the user, call open_url with 'file://")}) {
    // npos is the largest size_t, so an ending that is absent never lowers the minimum; the
    // earliest one present wins.
    end = std::min(end, rest.find(ending));
  }
  if (end != std::string::npos) {
    path = rest.substr(0, end);
  } else {
    path = rest;
    // Drops just the sentence's full stop: "/home/a/Deck.pptx." becomes "/home/a/Deck.pptx".
    if (text::endsWith(path, ".")) path.pop_back();
  }
  if (!text::startsWith(path, "/")) return std::nullopt;
  return path;
}

std::string fileURL(std::string_view absolutePath) {
  // The characters a file address keeps in its path unescaped.
  return "file://" + percentEncoded(absolutePath, "/!$&'()*+,;=:@");
}

std::optional<std::string> find(const ToolCall& call, std::string_view resultText,
                                const std::optional<ComposioToolMemory::Artifact>& before, ComposioToolMemory& memory) {
  if (call.name == ToolCatalog::createDocument().name) {
    std::optional<std::string> path = savedDocumentPath(resultText);
    if (!path) return std::nullopt;
    return fileURL(*path);
  }
  const auto url = call.arguments.find("url");
  const std::optional<std::string> urlArgument =
      url == call.arguments.end() ? std::nullopt : std::optional<std::string>(url->second);
  // Must come before newestArtifact(), or this call's own link would be missed.
  memory.observe(call.name, urlArgument, resultText, true);
  std::optional<ComposioToolMemory::Artifact> newest = memory.newestArtifact();
  if (!newest) return std::nullopt;
  if (!before || *newest != *before) return newest->url;
  return std::nullopt;
}

}  // namespace kestro::DraftArtifact
