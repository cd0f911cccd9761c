#include "core/reader/browser_highlight_injector.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <set>

#include "core/encoding/base64.h"
#include "core/reader/reader_prompts.h"
#include "core/text/text.h"

namespace kestro::BrowserHighlightInjector {

namespace {

constexpr std::string_view kPayloadPlaceholder = "__KESTRO_PAYLOAD__";
constexpr std::string_view kBrowserError = "ERR:";

struct Candidate {
  PayloadItem item;
  std::size_t characters = 0;
};

}  // namespace

std::vector<PayloadItem> phraseItems(const ReaderAnalysis& analysis, std::string_view query) {
  std::vector<Candidate> list;
  std::set<std::string> seen;
  const auto add = [&](std::string_view text, std::string_view kind) {
    std::string phrase = text::trimmed(text);
    const std::size_t characters = text::characterCount(phrase);
    if (characters < 2) return;
    if (!seen.insert(text::lowercased(phrase)).second) return;
    list.push_back({PayloadItem{std::move(phrase), std::string(kind)}, characters});
  };
  for (const std::string& exact : analysis.exactMatches) add(exact, kExact);
  if (!text::trimmed(query).empty()) add(query, kExact);
  for (const ReaderRelatedConcept& relatedConcept : analysis.relatedConcepts) {
    if (relatedConcept.phrase && !text::trimmed(*relatedConcept.phrase).empty()) add(*relatedConcept.phrase, kRelated);
    else if (relatedConcept.word) add(*relatedConcept.word, kRelated);
  }
  // Exact wins over related, and a longer phrase over a shorter one, where they compete in the
  // page's one expression.
  std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
    const bool aExact = a.item.k == kExact, bExact = b.item.k == kExact;
    if (aExact != bExact) return aExact;
    return a.characters > b.characters;
  });
  std::vector<PayloadItem> items;
  items.reserve(list.size());
  for (Candidate& c : list) items.push_back(std::move(c.item));
  return items;
}

std::string payloadJSON(const std::vector<PayloadItem>& items) {
  nlohmann::json list = nlohmann::json::array();
  for (const PayloadItem& item : items) list.push_back({{"p", item.p}, {"k", item.k}});
  return nlohmann::json{{"items", std::move(list)}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string paintScriptWithPayload(std::string_view base64Payload) {
  static const std::string script = ReaderPrompts::load("highlight_page.js");
  return text::replaceAll(script, kPayloadPlaceholder, base64Payload);
}

std::optional<std::string> paintScript(const std::vector<PayloadItem>& items) {
  if (items.empty()) return std::nullopt;
  std::string script = paintScriptWithPayload(encoding::base64Encode(payloadJSON(items)));
  if (script.empty()) return std::nullopt;
  return script;
}

PaintAnswer readPaintAnswer(std::string_view answer) {
  if (text::startsWith(answer, kBrowserError)) return PaintFailure{text::replaceAll(answer, kBrowserError, "")};
  const nlohmann::json reply = nlohmann::json::parse(answer, nullptr, false);
  if (!reply.is_object()) return PaintFailure{std::string(kUnexpectedResult)};
  const auto ok = reply.find("ok");
  if (ok == reply.end() || !ok->is_boolean()) return PaintFailure{std::string(kUnexpectedResult)};
  const auto count = reply.find("count");
  const auto err = reply.find("err");
  // A present member of the wrong type is as unexpected as a missing "ok".
  if (count != reply.end() && !count->is_null() && !count->is_number_integer() && !count->is_number_unsigned())
    return PaintFailure{std::string(kUnexpectedResult)};
  if (err != reply.end() && !err->is_null() && !err->is_string()) return PaintFailure{std::string(kUnexpectedResult)};
  if (ok->get<bool>()) {
    if (count == reply.end() || count->is_null()) return PaintCount{0};
    return PaintCount{static_cast<int>(std::clamp<long long>(count->get<long long>(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))};
  }
  if (err == reply.end() || err->is_null()) return PaintFailure{std::string(kCouldNotPaint)};
  return PaintFailure{err->get<std::string>()};
}

const std::string& clearScript() {
  static const std::string script = ReaderPrompts::load("clear_highlights.js");
  return script;
}

bool ranInPage(std::string_view answer) { return !text::startsWith(answer, kBrowserError); }

}  // namespace kestro::BrowserHighlightInjector
