/*
 * Builds what goes to the reader service and reads what its failures say. The base address is
 * normalized by editing the text in place rather than reassembling it from parts, so whatever
 * surrounds the host stays as typed. Request bodies and error replies both go through the shared
 * JSON helpers.
 */
#include "core/reader/reader_wire.h"

#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/text/text.h"
#include "core/tools/url_host.h"

namespace kestro::ReaderWire {

namespace {

// The size test keeps the last slash: "///" becomes "/", not an empty string.
std::string withoutTrailingSlashes(std::string s) {
  while (s.size() >= 2 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string normalizedBase(std::string_view base) {
  std::string s = withoutTrailingSlashes(text::trimmed(base));
  const std::optional<std::string> host = urlHost(s);
  // Compares the entire host, so an address already in www form is left as it is and normalizing
  // twice changes nothing more.
  if (!host || host->empty() || text::asciiLower(*host) != kBareServiceDomain) return s;
  // urlHost accepted the text as scheme "://" authority: find the host inside the authority
  // (after any user information) and put the www form in its place.
  const std::size_t authority = s.find("://");
  if (authority == std::string::npos) return s;
  const std::size_t start = authority + 3;
  const std::size_t authorityEnd = std::min(s.find_first_of("/?#", start), s.size());
  const std::size_t at = s.rfind('@', authorityEnd);
  const std::size_t hostStart = at != std::string::npos && at >= start ? at + 1 : start;
  if (s.compare(hostStart, host->size(), *host) != 0) return s;
  s.replace(hostStart, host->size(), "www." + std::string(kBareServiceDomain));
  return withoutTrailingSlashes(std::move(s));
}

std::string fetchBody(std::string_view articleURL) {
  return json::canonical(nlohmann::json{{"url", std::string(articleURL)}});
}

std::string analyzeBody(std::string_view text, std::string_view query) {
  return json::canonical(
      nlohmann::json{{"text", text::prefix(text, kAnalyzeTextLimit)}, {"query", std::string(query)}});
}

std::string failureMessage(int status, std::string_view body) {
  if (const std::optional<nlohmann::json> object = json::parseObject(body)) {
    const auto error = object->find("error");
    // A reply whose "error" is an object or null falls through to the status sentence.
    if (error != object->end() && error->is_string()) {
      std::string message = text::trimmed(error->get<std::string>());
      if (!message.empty()) return message;
    }
  }
  return "Reader request failed (HTTP " + std::to_string(status) + ").";
}

}  // namespace kestro::ReaderWire
