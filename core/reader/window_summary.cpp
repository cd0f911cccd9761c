/*
 * Turns a window's name and page text into the message for a model, and the model's free-form
 * answer into one text to speak and one to show. parseReply trims the answer, has
 * extractJSONObject cut out the likeliest object, and falls back to the raw answer when that
 * yields nothing usable. The error type supplies the wording shown when no summary can be made.
 */
#include "core/reader/window_summary.h"

#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/text/regex.h"
#include "core/text/text.h"

namespace kestro {

std::string ScreenSummarizerError::description() const {
  switch (kind) {
    case Kind::needsScreenRecording:
      return "Kestro needs screen viewing to summarize what's on screen. Log in to an X11 session (an Xorg session, "
             "picked at the login screen), reopen Kestro, then try again.";
    case Kind::nothingToSummarize:
      return "Couldn't capture or read what's on screen. Bring the window you want summarized to the front and try "
             "again.";
    case Kind::managedNeedsReadableText:
      // Browser pages are read over the DevTools port here, not over Apple Events.
      return "Couldn't read text from this window. For a page in your browser, set its port in Settings \u2192 "
             "General \u2192 Browser pages and start the browser with the command shown there; or bring a text-heavy "
             "window forward and try again.";
    case Kind::secureInputActive:
      return "Couldn't summarize while a password field is active \u2014 finish that, then try again.";
  }
  return {};
}

ScreenSummarizerError ScreenSummarizerError::withoutSources(bool ownKey, bool canCaptureScreen) {
  // Capture is checked first, so a session that can't capture gets needsScreenRecording in either
  // access mode; ownKey matters only once capture is possible.
  if (!canCaptureScreen) return {Kind::needsScreenRecording};
  return {ownKey ? Kind::nothingToSummarize : Kind::managedNeedsReadableText};
}

namespace WindowSummary {

std::string userMessage(std::string_view sourceName, const std::optional<std::string>& pageText, bool withScreenshot) {
  std::string message = "Summarize what is on screen in " + std::string(sourceName) + ".";
  // Tests presence, not content: an engaged but empty string still gets the heading. The
  // no-screenshot sentence below points to the page text, so withScreenshot false relies on
  // pageText being set.
  if (pageText) message += "\n\nPAGE TEXT (may include chrome \u2014 prefer the article body):\n" + *pageText;
  message += withScreenshot ? "\n\nA screenshot of the focused window is attached."
                            : "\n\nNo screenshot available \u2014 summarize from the page text only.";
  return text::trimmed(message);
}

std::optional<std::string> extractJSONObject(std::string_view reply) {
  static const text::Regex fenced("```(?:json)?\\s*([\\s\\S]*?)```");
  static const text::Regex leadingFence("^```(?:json)?");
  static const text::Regex trailingFence("```$");
  if (const std::optional<text::RegexMatch> block = fenced.firstMatch(reply)) {
    const std::string inner =
        text::trimmed(trailingFence.replaceAllLiteral(leadingFence.replaceAllLiteral(block->text, ""), ""));
    // A block that doesn't begin with a brace is no failure: the brace search below then runs over
    // the whole reply, not just the block.
    if (text::startsWith(inner, "{")) return inner;
  }
  const std::size_t open = reply.find('{');
  const std::size_t close = reply.rfind('}');
  // Also rejects a last "}" that comes before the first "{", as in "} {", where the unsigned
  // length below would wrap around.
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return std::nullopt;
  return std::string(reply.substr(open, close - open + 1));
}

Reply parseReply(std::string_view reply) {
  const std::string trimmed = text::trimmed(reply);
  if (const std::optional<std::string> object = extractJSONObject(trimmed)) {
    if (const std::optional<nlohmann::json> parsed = json::parseObject(*object)) {
      auto field = [&](const char* key) {
        const auto it = parsed->find(key);
        // Missing, non-string and blank values all become an empty string, so the fallbacks below
        // need only one test.
        return it != parsed->end() && it->is_string() ? text::trimmed(it->get<std::string>()) : std::string();
      };
      std::string spoken = field("spoken");
      std::string written = field("written");
      if (!spoken.empty() || !written.empty()) {
        // Only a spoken text derived from written is cut; one the model supplied passes at full
        // length.
        if (spoken.empty()) spoken = text::prefix(written, kSpokenLimit);
        if (written.empty()) written = spoken;
        return {std::move(spoken), std::move(written)};
      }
    }
  }
  const std::string text = trimmed.empty() ? std::string(kEmptyReply) : trimmed;
  return {text::prefix(text, kSpokenLimit), text};
}

}  // namespace WindowSummary

}  // namespace kestro
