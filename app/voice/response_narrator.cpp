/*
 * Turns events into sentences and plays them one at a time. handle() filters and queues,
 * drainIfIdle() starts the front sentence when none is current, and finishCurrent() notes the
 * finished one and starts the next. A set currentText_ means the narrator is busy, and generation_
 * ties each speaking task to the sentence it was started for.
 */
#include "app/voice/response_narrator.h"

#include <QPointer>

#include "app/voice/speaker.h"
#include "core/voice/narration_templates.h"
#include "core/voice/spoken_text_trimmer.h"
#include "core/tools/tool_catalog.h"

namespace kestro {

namespace {

// Runs one sentence and reports back unless the narrator is gone; the task frees itself.
QCoro::Task<> speakSentence(Speaker* speaker, std::string sentence, std::function<void()> done) {
  // The sentence and the callback are taken by value, so they live in the coroutine's own frame
  // for as long as the speaker takes.
  SpeakOutcome outcome = co_await speaker->speak(std::move(sentence));
  (void)outcome;  // failures are not reported: the next sentence simply follows
  done();
}

}  // namespace

ResponseNarrator::ResponseNarrator(Speaker& speaker, Scheduler& scheduler, const Clock& clock, Hooks hooks,
                                   QObject* parent)
    : QObject(parent), speaker_(speaker), scheduler_(scheduler), clock_(clock), hooks_(std::move(hooks)) {}

ResponseNarrator::~ResponseNarrator() {
  // The sentence's task waits for the speaker: stopping the line lets it end, where it would
  // otherwise wait for good.
  if (currentText_) speaker_.stop();
}

std::optional<std::string> ResponseNarrator::narrationText(const Event& event) {
  return std::visit(
      [](const auto& e) -> std::optional<std::string> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ToolStarted>) {
          // Only these two document tools are announced when they start; others are first heard
          // when they need a confirmation or finish.
          if (e.call.name == ToolCatalog::typeIntoDoc().name || e.call.name == ToolCatalog::writeInDoc().name)
            return NarrationTemplates::toolStarting(e.call);
          return std::nullopt;
        } else if constexpr (std::is_same_v<E, AwaitingConfirmation>) {
          return NarrationTemplates::spokenConfirmation(e.call, e.summary);
        } else if constexpr (std::is_same_v<E, ToolFinished>) {
          const bool ok = e.result.success;
          std::string message = SpokenTextTrimmer::trim(e.result.humanMessage, ok ? kSuccessBudget : kFailureBudget);
          // Checked before the prefix is added, so a failure with nothing speakable in it stays
          // silent instead of playing the bare prefix. The prefix does not count towards the 200
          // of the failure budget.
          if (message.empty()) return std::nullopt;
          if (ok) return message;
          return std::string(NarrationTemplates::toolFailurePrefix) + message;
        } else {
          std::string message = SpokenTextTrimmer::trim(e.text, kSuccessBudget);
          if (message.empty()) return std::nullopt;
          return message;
        }
      },
      event);
}

void ResponseNarrator::handle(const Event& event) {
  // A missing voiceEnabled hook counts as voice off.
  if (!hooks_.voiceEnabled || !hooks_.voiceEnabled()) return;
  std::optional<std::string> sentence = narrationText(event);
  if (!sentence) return;
  if (currentText_ == sentence) return;
  // Only the last queued sentence is compared: with A and B waiting, another B is dropped but
  // another A is queued.
  if (!queue_.empty() && queue_.back() == *sentence) return;
  // The window runs from the end of the earlier line, not its start, and a repeat at exactly 5.0 s
  // is spoken.
  if (recentlySpokenText_ == sentence && recentlySpokenAt_ &&
      std::chrono::duration<double>(clock_.monotonicNow() - *recentlySpokenAt_).count() < kRepeatWindowSeconds)
    return;
  queue_.push_back(std::move(*sentence));
  drainIfIdle();
}

void ResponseNarrator::drainIfIdle() {
  if (currentText_ || queue_.empty()) return;
  std::string sentence = std::move(queue_.front());
  queue_.pop_front();
  // The current text and the generation are set before the task starts, because a QCoro task runs
  // at once up to its first real wait and a line that ends immediately must find them in place.
  currentText_ = sentence;
  setSpeaking(true);
  maybeShowFirstTimeChip();
  const std::uint64_t generation = ++generation_;
  QPointer<ResponseNarrator> self(this);
  speakSentence(&speaker_, std::move(sentence), [self, generation] {
    // A line cut off by interrupt() belongs to an older generation: it leaves the current one alone.
    if (self && self->generation_ == generation) self->finishCurrent();
  });
}

void ResponseNarrator::finishCurrent() {
  if (currentText_) {
    recentlySpokenText_ = currentText_;
    recentlySpokenAt_ = clock_.monotonicNow();
  }
  currentText_.reset();
  ++generation_;
  // Speaking stays on while another sentence waits, so listeners see no flicker between two lines.
  if (queue_.empty()) setSpeaking(false);
  drainIfIdle();
}

void ResponseNarrator::interrupt() {
  queue_.clear();
  // Moved on before the speaker is stopped, so the cut-off line's callback finds an old number
  // whenever it comes and cannot finish a newer line.
  ++generation_;
  currentText_.reset();
  speaker_.stop();
  setSpeaking(false);
}

void ResponseNarrator::endSession() {
  interrupt();
  if (hooks_.resetSpeakerOnEndSession) hooks_.resetSpeakerOnEndSession();
}

void ResponseNarrator::maybeShowFirstTimeChip() {
  if (showFirstTimeChip_ || (hooks_.firstTimeChipShown && hooks_.firstTimeChipShown())) return;
  // The marker is stored as the chip appears, not when it is dismissed, so a run that ends within
  // the 5 s has still used it up.
  if (hooks_.markFirstTimeChipShown) hooks_.markFirstTimeChipShown();
  showFirstTimeChip_ = true;
  emit showFirstTimeChipChanged();
  chipDismiss_.cancel();
  QPointer<ResponseNarrator> self(this);
  chipDismiss_ = scheduler_.after(kChipSeconds, [self] {
    if (self) self->dismissFirstTimeChipIfShown();
  });
}

void ResponseNarrator::dismissFirstTimeChipIfShown() {
  if (showFirstTimeChip_) {
    showFirstTimeChip_ = false;
    emit showFirstTimeChipChanged();
  }
  chipDismiss_ = ScheduledWork();
}

void ResponseNarrator::setSpeaking(bool speaking) {
  if (isSpeaking_ == speaking) return;
  isSpeaking_ = speaking;
  emit isSpeakingChanged();
}

}  // namespace kestro
