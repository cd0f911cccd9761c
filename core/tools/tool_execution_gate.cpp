/*
 * Decides whether a tool call is blocked, waits for a yes or runs at once. `decide` checks the two
 * allow-lists first, then the go-aheads for screen presses, and last weighs the call's risk
 * against the user's confirmation settings. The risk starts from the definition's class and is
 * refined from the arguments, the press target's label or the action names in a batch, largely by
 * matching whole words against the sets below. Those sets are function-local statics built on
 * first use, and a decision changes no state here.
 */
#include "core/tools/tool_execution_gate.h"

#include "core/documents/document_script.h"
#include "core/json/json.h"
#include "core/text/text.h"
#include "core/tools/apple_script_catalog.h"
#include "core/tools/key_press_command.h"
#include "core/tools/tool_catalog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace kestro::ToolExecutionGate {
namespace {

using WordSet = std::unordered_set<std::string_view>;

// Press-label words, lower case.
const WordSet& hardConsequentialPressLeadTokens() {
  // Read in two ways: screenActRiskClass looks for these as the first word of a label,
  // screenActIsHardConsequential as a word in any position.
  static const WordSet words{"send", "pay", "buy", "purchase", "checkout", "publish", "post", "tweet", "transfer",
                             "donate", "subscribe", "unsubscribe", "place", "delete", "remove", "unsend", "reply",
                             "forward", "share", "invite", "withdraw", "wire", "deposit", "refund", "charge",
                             "approve", "authorize"};
  return words;
}

// These raise the risk to high when they lead a label but do not count as irreversible, so a press
// on "Submit" asks by default yet runs once the caller holds the user's go-ahead.
const WordSet& softConsequentialPressLeadTokens() {
  static const WordSet words{"submit", "confirm", "complete"};
  return words;
}

const WordSet& consequentialPressLeadTokens() {
  static const WordSet words = [] {
    // Copies the set so that the hard list itself stays unchanged. The copied views stay valid
    // because they point into string literals.
    WordSet all = hardConsequentialPressLeadTokens();
    all.insert(softConsequentialPressLeadTokens().begin(), softConsequentialPressLeadTokens().end());
    return all;
  }();
  return words;
}

// Words that make a press high risk wherever they stand in the label. "share" and "post" are
// absent, so "Quick share" keeps the definition's class here, although
// screenActIsHardConsequential still counts it.
const WordSet& anywhereHardTokens() {
  static const WordSet words{"send", "pay",      "buy",     "purchase", "checkout", "delete", "unsend",
                             "transfer", "withdraw", "wire", "deposit",  "refund",   "charge"};
  return words;
}

// Matched only when the word is the entire label: "Sign" hits, "Sign in" has two words and does
// not.
const WordSet& hardConsequentialWholeLabels() {
  static const WordSet words{"sign", "accept", "book"};
  return words;
}

// Scanned in this order, stopping at the first hit; plain substrings, not bound to word edges
// (so "book a" is also found inside "facebook app": a needless question, never a missed one).
constexpr std::array<std::string_view, 38> hardConsequentialPhrases{
    "place order",      "pay now",           "buy now",          "order now",          "complete purchase",
    "complete order",   "confirm payment",   "confirm purchase", "confirm order",      "confirm and pay",
    "send now",         "send message",      "send email",       "send it",            "post now",
    "publish now",      "empty trash",       "delete forever",   "delete permanently", "erase all",
    "sign and send",    "submit payment",    "submit order",     "submit application", "sign contract",
    "sign agreement",   "sign document",     "sign the",         "electronically sign", "e-sign",
    "accept offer",     "accept payment",    "accept purchase",  "accept terms",       "i agree",
    "book now",         "book appointment",  "book a"};

// Connected-app action-name words, upper case.
const WordSet& highRiskActionTokens() {
  // Tested before the other action sets, so one of these words makes the slug high even beside a
  // read word.
  static const WordSet words{"SEND",  "DELETE", "REMOVE",   "REPLY",    "FORWARD", "PUBLISH", "SUBMIT",
                             "CANCEL", "PAY",   "PURCHASE", "CHARGE",   "TRANSFER", "CHECKOUT", "ORDER",
                             "BUY",   "REFUND", "WIRE",     "DEPOSIT",  "WITHDRAW", "SHARE",   "INVITE"};
  return words;
}

// Decisive only when the slug has no read word: SLACK_POST_MESSAGE is high, while
// NOTION_SEARCH_POST is low.
const WordSet& ambiguousHighTokens() {
  static const WordSet words{"POST", "COMMENT", "MESSAGE"};
  return words;
}

// These words change the result only next to a read word, which they lift from low to medium.
// Without a read word a slug is at least medium anyway.
const WordSet& mutatingActionTokens() {
  static const WordSet words{
      "CREATE", "UPDATE", "ADD",    "SET",     "MODIFY",  "EDIT",   "MOVE",   "WRITE",  "UPSERT", "INSERT",
      "PATCH",  "PUT",    "DRAFT",  "SCHEDULE", "ENABLE", "DISABLE", "STAR",  "MARK",   "RENAME", "COPY",
      "ARCHIVE", "TRASH", "DOWNLOAD", "STOP",  "CLOSE",   "OPEN",   "REOPEN", "JOIN",   "LEAVE",  "FOLLOW",
      "UNFOLLOW", "LIKE", "UNLIKE", "BOOKMARK", "SAVE",   "PIN",    "UNPIN",  "ASSIGN", "UNASSIGN", "MERGE",
      "LINK",   "UNLINK", "LOCK",   "UNLOCK",  "CONVERT", "RESTORE", "RESET", "ACCEPT", "DECLINE"};
  return words;
}

const WordSet& readActionTokens() {
  static const WordSet words{"FETCH", "LIST",  "SEARCH",   "GET",   "READ",   "FIND",     "RETRIEVE",
                             "VIEW",  "CHECK", "COUNT",    "QUERY", "LOOKUP", "PLAY",     "PLAYBACK",
                             "PAUSE", "RESUME", "SEEK",    "SKIP",  "NEXT",   "PREVIOUS", "MUTE",
                             "UNMUTE", "NAVIGATE", "BROWSE", "PREVIEW", "EXPORT"};
  return words;
}

// Substrings of the upper-cased tool name, not whole words; one hit makes the meta-tool low risk
// before its batch content is considered.
constexpr std::array<std::string_view, 6> composioLookupMarkers{"SEARCH_TOOLS",       "TOOL_SCHEMA", "GET_TOOL",
                                                                "MANAGE_CONNECTIONS", "CHECK_",      "RETRIEVE"};

bool isAscii(std::string_view s) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass the
  // comparison.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The maximal runs of letters, in order: digits, spaces, punctuation, hyphens, apostrophes and
// underscores all separate words ("e-sign" is e and sign; an action name splits at "_").
std::vector<std::string> letterWords(std::string_view text) {
  std::vector<std::string> words;
  if (isAscii(text)) {
    // Plain ASCII needs no decoding. Each round skips separators and then takes one run of
    // letters, so "checkout2go" gives "checkout" and "go".
    std::size_t i = 0;
    while (i < text.size()) {
      auto isAsciiLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
      while (i < text.size() && !isAsciiLetter(text[i])) ++i;
      const std::size_t start = i;
      while (i < text.size() && isAsciiLetter(text[i])) ++i;
      // A text ending in separators leaves an empty run in the last round, which must not become a
      // word.
      if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
  }
  // Other text is split by code point, because a letter may span several bytes in UTF-8.
  const std::u32string codePoints = kestro::text::toUtf32(text);
  std::u32string current;
  for (char32_t c : codePoints) {
    if (kestro::text::isLetter(c)) {
      current.push_back(c);
    } else if (!current.empty()) {
      words.push_back(kestro::text::fromUtf32(current));
      current.clear();
    }
  }
  // No separator follows a word at the very end, so it is stored here.
  if (!current.empty()) words.push_back(kestro::text::fromUtf32(current));
  return words;
}

bool anyIn(const std::vector<std::string>& words, const WordSet& set) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return set.contains(w); });
}

bool containsHardPhrase(std::string_view normalizedLabel) {
  return std::any_of(hardConsequentialPhrases.begin(), hardConsequentialPhrases.end(),
                     [&](std::string_view phrase) { return normalizedLabel.find(phrase) != std::string_view::npos; });
}

std::string normalizedLabel(std::string_view label) {
  return kestro::text::lowercased(kestro::text::trimmed(label));
}

std::vector<std::string> slugsIn(const nlohmann::json& array) {
  std::vector<std::string> slugs;
  for (const auto& element : array) {
    // Malformed elements are skipped one by one, so the remaining slugs of the batch still count.
    if (!element.is_object()) continue;
    auto slug = element.find("tool_slug");
    if (slug != element.end() && slug->is_string()) slugs.push_back(slug->get<std::string>());
  }
  return slugs;
}

// The risk of a connected-app meta-tool by its own name on the server; absent when the name is
// not one of the service's meta-tools (the definition's class then applies).
std::optional<ToolRiskClass> composioRiskClass(std::string_view original, const ToolCall& call) {
  const std::string name = kestro::text::uppercased(original);
  if (name.find("COMPOSIO") == std::string::npos) return std::nullopt;
  for (auto marker : composioLookupMarkers) {
    if (name.find(marker) != std::string::npos) return ToolRiskClass::low;
  }
  if (name.find("MULTI_EXECUTE") == std::string::npos) return std::nullopt;
  const auto slugs = composioExecuteSlugs(call);
  // A batch with no readable slug says nothing about what it would run. Without this line the loop
  // below would leave it at low.
  if (slugs.empty()) return ToolRiskClass::medium;
  ToolRiskClass highest = ToolRiskClass::low;
  for (const auto& slug : slugs) {
    // A batch is as risky as its riskiest action: one low and one high slug give high. std::max
    // relies on the enumerators being ordered from low to high.
    highest = std::max(highest, slugRiskClass(slug));
    if (highest == ToolRiskClass::high) break;
  }
  return highest;
}

std::unordered_set<std::string> namesOf(std::initializer_list<const ToolDefinition*> definitions) {
  std::unordered_set<std::string> names;
  // Taking the names from the catalog keeps these sets in step with the definitions that `decide`
  // compares against.
  for (const auto* definition : definitions) names.insert(definition->name);
  return names;
}

}  // namespace

const std::unordered_set<std::string>& alwaysConfirmEvenInEager() {
  static const auto names = namesOf({&ToolCatalog::sendIMessage()});
  return names;
}

const std::unordered_set<std::string>& screenPressTools() {
  static const auto names = namesOf({&ToolCatalog::screenAct(), &ToolCatalog::screenClickAt()});
  return names;
}

const std::unordered_set<std::string>& attendedOnlyTools() {
  using namespace ToolCatalog;
  static const auto names =
      namesOf({&screenAct(), &screenClickAt(), &typeIntoDoc(), &writeInDoc(), &deliverDocument(), &pointAtElement(),
               &pointAtRect(), &drawSketch(), &undoLastAction(), &viewScreen(), &screenScroll(), &screenZoom(),
               &pressKey(), &openApp(), &openURL(), &composeEmail(), &waitForUserStep()});
  return names;
}

const std::unordered_set<std::string>& noIntegrationServers() {
  // Static storage lets the function hand out a reference that serves as the default argument of
  // effectiveRiskClass.
  static const std::unordered_set<std::string> none;
  return none;
}

// The order of the steps is the policy. Blocks come before everything, so not even alwaysConfirm
// turns a blocked call into a question; the go-aheads for presses come before the risk, so they
// can let a high-risk "Submit" run.
ToolGateDecision decide(const ToolCall& call, const ToolDefinition& def, const ToolGateContext& context) {
  if (call.name == ToolCatalog::runShortcut().name) {
    const std::string name = kestro::text::trimmed(call.argument("name"));
    const auto& installed = context.availableShortcuts;
    // When the caller does not track the listing, a non-empty list counts as authoritative and an
    // empty one as unknown. An explicit true with an empty list therefore blocks every name.
    const bool listAuthoritative = context.shortcutsListed.value_or(!installed.empty());
    // The comparison is exact and case-sensitive. The requested name was trimmed above; the
    // installed names are taken as they are.
    if (listAuthoritative && std::find(installed.begin(), installed.end(), name) == installed.end()) {
      return ToolGateDecision::blocked("Kestro doesn't see a Shortcut named \u201c" + name + "\u201d installed.",
                                       std::string(shortcutNotInAllowlistOutcome));
    }
    // True only for a stored false; an absent flag does not equal false and goes on to the
    // ordinary risk rules. Returning here makes eager mode ask as well.
    if (context.shortcutsListed == false) return ToolGateDecision::confirm();
  }
  if (call.name == ToolCatalog::runAppAction().name) {
    const std::string app = kestro::text::trimmed(call.argument("app"));
    const std::string action = kestro::text::trimmed(call.argument("action"));
    if (AppleScriptCatalog::find(app, action) == nullptr) {
      return ToolGateDecision::blocked("Kestro can't do \u201c" + action + "\u201d in " +
                                           (app.empty() ? std::string("that app") : app) +
                                           " \u2014 it's not an allowed action.",
                                       std::string(appActionNotInAllowlistOutcome));
    }
  }

  const bool isPress = screenPressTools().contains(call.name);
  // The view borrows the string held by `context`, which outlives this call.
  const std::optional<std::string_view> label =
      context.screenTargetLabel ? std::optional<std::string_view>(*context.screenTargetLabel) : std::nullopt;
  // An unknown label is not hard-consequential, so with this go-ahead a press on an unknown target
  // runs too.
  if (context.screenActAuthorized && !context.alwaysConfirm && isPress && !screenActIsHardConsequential(label)) {
    return ToolGateDecision::autoRun();
  }
  // Narrower than the go-ahead above: without a label, or with a blank one, the call falls through
  // to the risk rules instead of running.
  if (context.missionAuthorized && !context.alwaysConfirm && isPress && label) {
    const std::string trimmed = kestro::text::trimmed(*label);
    if (!trimmed.empty() && !screenActIsHardConsequential(std::string_view(trimmed))) {
      return ToolGateDecision::autoRun();
    }
  }

  const ToolRiskClass risk = effectiveRiskClass(call, def, label, context.integrationServerIDs);
  return shouldConfirm(call, risk, context.alwaysConfirm, context.eager) ? ToolGateDecision::confirm()
                                                                          : ToolGateDecision::autoRun();
}

// Outside eager mode medium and high both ask. In eager mode only high asks, plus the tools named
// in alwaysConfirmEvenInEager whatever their risk.
bool shouldConfirm(const ToolCall& call, ToolRiskClass risk, bool alwaysConfirm, bool eager) {
  if (alwaysConfirm) return true;
  if (!eager) return risk != ToolRiskClass::low;
  return risk == ToolRiskClass::high || alwaysConfirmEvenInEager().contains(call.name);
}

ToolRiskClass effectiveRiskClass(const ToolCall& call, const ToolDefinition& def,
                                 std::optional<std::string_view> screenTargetLabel,
                                 const std::unordered_set<std::string>& integrationServerIDs) {
  if (call.name == ToolCatalog::runAppAction().name) {
    const auto* operation = AppleScriptCatalog::find(call.argument("app"), call.argument("action"));
    // The operation's own scope replaces the class of the definition, so reading and changing
    // actions of the same tool differ. An unknown operation keeps the definition's class; `decide`
    // has already blocked it, but a direct caller can get here.
    return operation ? riskClass(operation->scope) : def.riskClass;
  }
  if (call.name == ToolCatalog::createDocument().name && createDocumentRunsCode(call)) return ToolRiskClass::high;
  if (screenPressTools().contains(call.name)) return screenActRiskClass(screenTargetLabel, def);
  if (call.name == ToolCatalog::pressKey().name) {
    // A missing argument is passed on as absent rather than as empty text. A key that does not
    // parse is treated as high, so it asks even in eager mode.
    auto keyArgument = call.arguments.find("key");
    const auto key = parseKeyPressCommand(keyArgument == call.arguments.end()
                                              ? std::nullopt
                                              : std::optional<std::string_view>(keyArgument->second));
    return key ? riskClass(*key) : ToolRiskClass::high;
  }
  // Both the origin and the server id must match before a name is read as a meta-tool; otherwise
  // the definition's class stands.
  if (def.origin.isMcp() && integrationServerIDs.contains(def.origin.serverID)) {
    if (auto risk = composioRiskClass(def.origin.original, call)) return *risk;
  }
  return def.riskClass;
}

// A label can only raise the class to high or leave it as defined. An unknown or blank label
// leaves it.
ToolRiskClass screenActRiskClass(std::optional<std::string_view> targetLabel, const ToolDefinition& def) {
  if (!targetLabel) return def.riskClass;
  const std::string label = normalizedLabel(*targetLabel);
  if (label.empty()) return def.riskClass;
  const auto words = letterWords(label);
  if (words.size() == 1 && hardConsequentialWholeLabels().contains(words.front())) return ToolRiskClass::high;
  // Position matters here: "Post" is high, while "New post" passes this test and the next one and
  // keeps the definition's class.
  if (!words.empty() && consequentialPressLeadTokens().contains(words.front())) return ToolRiskClass::high;
  if (anyIn(words, anywhereHardTokens())) return ToolRiskClass::high;
  if (containsHardPhrase(label)) return ToolRiskClass::high;
  return def.riskClass;
}

// Stricter and looser than screenActRiskClass at once: "Quick share" is irreversible here though
// its risk stays medium, and "Submit" is not although its risk is high. Changing one function does
// not change the other.
bool screenActIsHardConsequential(std::optional<std::string_view> targetLabel) {
  if (!targetLabel) return false;
  const std::string label = normalizedLabel(*targetLabel);
  if (label.empty()) return false;
  const auto words = letterWords(label);
  if (words.size() == 1 && hardConsequentialWholeLabels().contains(words.front())) return true;
  if (anyIn(words, hardConsequentialPressLeadTokens())) return true;
  return containsHardPhrase(label);
}

bool createDocumentRunsCode(const ToolCall& call) {
  return DocumentScript::runtime(call.argument("format"), call.argument("content")).has_value();
}

std::vector<std::string> composioExecuteSlugs(const ToolCall& call) {
  if (call.rawArgumentsJSON) {
    if (auto raw = kestro::json::parseObject(*call.rawArgumentsJSON)) {
      auto tools = raw->find("tools");
      // Returns even when the array is empty, so the text argument cannot add slugs that the raw
      // arguments do not have.
      if (tools != raw->end() && tools->is_array()) return slugsIn(*tools);
    }
  }
  // Reached when the raw arguments are absent, do not parse as an object or hold no "tools" array.
  if (auto tools = call.arguments.find("tools"); tools != call.arguments.end()) {
    if (auto parsed = kestro::json::parse(tools->second); parsed && parsed->is_array()) return slugsIn(*parsed);
  }
  return {};
}

ToolRiskClass slugRiskClass(std::string_view slug) {
  // Upper-casing first makes "gmail_send_email" match the upper-case sets.
  const auto words = letterWords(kestro::text::uppercased(slug));
  // A slug without letters, such as "123_456", tells nothing and gets the middle class.
  if (words.empty()) return ToolRiskClass::medium;
  if (anyIn(words, highRiskActionTokens())) return ToolRiskClass::high;
  const bool reads = anyIn(words, readActionTokens());
  const bool mutates = anyIn(words, mutatingActionTokens());
  const bool ambiguous = anyIn(words, ambiguousHighTokens());
  // A read word outweighs an ambiguous one but not a mutating one: GITHUB_LIST_AND_CREATE_ISSUE
  // has LIST and CREATE and becomes medium. With no known word at all the result is medium.
  if (reads) return mutates ? ToolRiskClass::medium : ToolRiskClass::low;
  return ambiguous ? ToolRiskClass::high : ToolRiskClass::medium;
}

// Also true for a slug with no recognised word, since that is medium.
bool slugIsMutating(std::string_view slug) { return slugRiskClass(slug) != ToolRiskClass::low; }

}  // namespace kestro::ToolExecutionGate
