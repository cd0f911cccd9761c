#pragma once
// The one-shot summary of the window in front: the pure half. Its errors, the message the model
// gets, and the reading of its reply into a spoken and a written version. The call itself is
// app/reader's FrontmostWindowSummarizer.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

struct ScreenSummarizerError {
  enum class Kind { needsScreenRecording, nothingToSummarize, managedNeedsReadableText, secureInputActive };
  Kind kind = Kind::nothingToSummarize;

  std::string description() const;
  // When there is neither a screenshot nor page text: by the access mode and whether the screen
  // can be captured in this session.
  static ScreenSummarizerError withoutSources(bool ownKey, bool canCaptureScreen);
  friend bool operator==(const ScreenSummarizerError&, const ScreenSummarizerError&) = default;
};

namespace WindowSummary {

inline constexpr std::size_t kMaxPageCharacters = 60'000;
inline constexpr int kMaxOutputTokens = 1'200;
inline constexpr double kRequestTimeoutSeconds = 90;
inline constexpr std::string_view kManagedRung = "haiku";
inline constexpr std::string_view kManagedModelID = "claude-haiku-4-5";
inline constexpr std::string_view kOwnKeyEffort = "low";
inline constexpr std::size_t kSpokenLimit = 280;
inline constexpr std::string_view kEmptyReply = "I couldn't summarize what's on screen.";
inline constexpr std::string_view kUnnamedSource = "this screen";

struct Reply {
  std::string spoken;
  std::string written;
  friend bool operator==(const Reply&, const Reply&) = default;
};

// The message: what to summarize, the page text when there is some, and whether a screenshot
// goes with it; parts joined with blank lines, trimmed.
std::string userMessage(std::string_view sourceName, const std::optional<std::string>& pageText, bool withScreenshot);

// The JSON object of a reply: the content of its first fenced block when that begins with "{",
// else the text from its first "{" to its last "}".
std::optional<std::string> extractJSONObject(std::string_view reply);
// "spoken" and "written" of the reply's object (one stands in for the other: spoken as the
// first 280 characters of written); without both, the reply's own text (or the fixed sentence
// for an empty reply) as written, its first 280 characters as spoken. Never fails.
Reply parseReply(std::string_view reply);

}  // namespace WindowSummary

}  // namespace kestro
