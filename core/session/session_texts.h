#pragma once
// The classic session's fixed sentences and small numbers: what it shows and says when the
// budget is used up, the output limit cuts a reply, the step cap stops a loop or no microphone
// can be used, a confirmation gets no answer or the model is slow to answer; how a failure is said;
// how long an answer stays on screen; and the output limit and time-out of one model call by its
// model.

#include <string>
#include <string_view>

namespace kestro::SessionTexts {

// Shown instead of calling the model, or starting a conversation, when today's spend reached the
// daily budget (the cap with two decimals). The budget binds every access mode, so the way out is
// the budget itself, and the sentence is short enough to stand whole in the panel's caption (three
// lines beside its tag).
std::string budgetRefusal(double cap);

// A tool-call reply cut by the output limit a second time in a row: the ask stops.
inline constexpr std::string_view outputLimitStopped =
    "I stopped \u2014 what I was generating kept exceeding the output limit. Ask me for it in smaller pieces.";
// Written into the history after the first such cut, before the model is asked again.
inline constexpr std::string_view outputLimitHistoryNote =
    "(output limit hit \u2014 the tool call arguments were cut off before they were complete. Emit shorter "
    "content this step, or split the work into smaller pieces across steps. Do not retry the identical call.)";
// A final answer cut by the output limit: the answer with the note, or the note alone.
std::string cutOffAnswer(std::string_view replyText);

// The user words of loop step `step` after the first ("(continue 3)").
std::string continuation(int step);
// The answer when the step cap stops a loop, after the caption shown so far (may be empty).
std::string stepCapAnswer(int cap, std::string_view caption);

// The listening error when no microphone can be used. Linux has no per-application microphone
// permission to grant: the sentence says what the user can do about a missing capture device.
inline constexpr std::string_view microphoneUnavailable =
    "No microphone was found (connect one, or choose an input device in your sound settings).";

// A call that waited for a yes or no and got neither: it was not run.
inline constexpr std::string_view confirmationUnanswered =
    "I didn\u2019t hear a yes or no, so I didn\u2019t go ahead.";

// Shown while a model step has said nothing for a while, so that the cloud never waits bare.
inline constexpr std::string_view slowReplyNotice = "Still waiting for the model to answer\u2026";
inline constexpr double slowReplyNoticeSeconds = 10;

// A failure sentence as it is said: the panel may show a status code ("(HTTP 404)"), a voice
// never reads one out.
std::string spokenForm(std::string_view sentence);

// How long a spoken answer stays in the speaking state before follow-up listening: 18 ms per
// character plus 0.4 s, kept within 1 and 3 s. Characters are user-perceived ones.
double speakingHoldSeconds(std::string_view trimmedAnswer);

struct CallLimits {
  int maxOutputTokens = 1024;
  double timeoutSeconds = 30;
  friend bool operator==(const CallLimits&, const CallLimits&) = default;
};
// 8000 tokens and 120 s for identifiers beginning "claude-opus" or "claude-sonnet", else 1024
// tokens and 30 s.
CallLimits callLimits(std::string_view model);
bool isLargeModel(std::string_view model);

}  // namespace kestro::SessionTexts
