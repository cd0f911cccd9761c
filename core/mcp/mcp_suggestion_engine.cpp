#include "core/mcp/mcp_suggestion_engine.h"

#include <algorithm>
#include <array>

#include "core/text/text.h"
#include "core/tools/source_site_label.h"

namespace kestro {

namespace {

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::vector<std::string> suggestionWords(std::string_view text) {
  std::vector<std::string> words;
  if (isAscii(text)) {
    std::string word;
    for (char c : text) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        word.push_back(c);
      } else if (!word.empty()) {
        words.push_back(std::move(word));
        word.clear();
      }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
  }
  std::u32string word;
  for (char32_t c : text::toUtf32(text)) {
    if (text::isLetter(c) || text::isDigit(c) || (!word.empty() && text::isMark(c))) {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(text::fromUtf32(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(text::fromUtf32(word));
  return words;
}

std::string suggestionLowered(std::string_view s) { return isAscii(s) ? text::asciiLower(s) : text::lowercased(s); }

std::size_t suggestionCharacters(std::string_view word) {
  if (isAscii(word)) return word.size();
  std::size_t count = 0;
  for (char32_t c : text::toUtf32(word)) count += text::isMark(c) ? 0 : 1;
  return count;
}

namespace MCPSuggestionEngine {

const std::set<std::string>& stopWords() {
  static const std::set<std::string> words{"with",   "that", "this",  "your",    "from",   "into",   "about",
                                           "needs",  "need", "have",  "them",    "they",   "code",   "data",
                                           "tool",   "tools", "server", "servers", "popular", "public", "live"};
  return words;
}

bool indicatesInability(std::string_view reply) {
  static constexpr std::array<std::string_view, 12> phrases{
      "i can't",       "i cannot",         "i'm not able",  "i am not able", "i'm unable",   "i don't have",
      "i do not have", "i'm not able to", "not able to",   "don't have access", "no access to", "can't help with"};
  const std::string text = suggestionLowered(reply);
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; });
}

std::string normalizeHost(std::string_view host) {
  std::string normalised = suggestionLowered(text::trimmed(host));
  if (text::startsWith(normalised, "www.")) normalised.erase(0, 4);
  return normalised;
}

std::optional<MCPCatalogServer> suggest(std::string_view userText, const MCPCatalog& catalog,
                                        const std::set<std::string>& enabledServerIDs) {
  const std::string text = suggestionLowered(userText);
  if (text.empty()) return std::nullopt;
  std::optional<MCPCatalogServer> best;
  std::size_t bestScore = 0;
  for (const MCPCatalogServer& server : catalog.allServers()) {
    if (enabledServerIDs.count(server.id)) continue;
    std::set<std::string> tokens;
    for (std::string& word : suggestionWords(suggestionLowered(server.name + " " + server.description))) {
      if (suggestionCharacters(word) >= 4 && !stopWords().count(word)) tokens.insert(std::move(word));
    }
    const std::size_t score = static_cast<std::size_t>(std::count_if(
        tokens.begin(), tokens.end(), [&](const std::string& token) { return text.find(token) != std::string::npos; }));
    if (score > bestScore) {
      bestScore = score;
      best = server;
    }
  }
  return best;
}

std::optional<ContextMatch> suggestByContext(const std::optional<std::string>& bundleID,
                                             const std::optional<std::string>& domain,
                                             const std::optional<std::string>& appName, const MCPCatalog& catalog,
                                             const std::set<std::string>& connectedServerIDs) {
  const std::vector<MCPCatalogServer> servers = catalog.allServers();
  if (domain) {
    const std::string host = normalizeHost(*domain);
    if (!host.empty()) {
      for (const MCPCatalogServer& server : servers) {
        if (connectedServerIDs.count(server.id) || !server.triggerDomains) continue;
        for (const std::string& trigger : *server.triggerDomains) {
          const std::string normalised = normalizeHost(trigger);
          if (normalised.empty()) continue;
          if (host == normalised || text::endsWith(host, "." + normalised)) {
            return ContextMatch{server, "domain:" + normalised, SourceSiteLabel::resolveHost(host)};
          }
        }
      }
    }
  }
  if (bundleID && !bundleID->empty()) {
    for (const MCPCatalogServer& server : servers) {
      if (connectedServerIDs.count(server.id) || !server.triggerBundleIDs) continue;
      const auto& ids = *server.triggerBundleIDs;
      if (std::find(ids.begin(), ids.end(), *bundleID) == ids.end()) continue;
      std::string label = appName ? text::trimmed(*appName) : std::string();
      if (label.empty()) label = server.name;
      return ContextMatch{server, "app:" + *bundleID, std::move(label)};
    }
  }
  return std::nullopt;
}

}  // namespace MCPSuggestionEngine
}  // namespace kestro
