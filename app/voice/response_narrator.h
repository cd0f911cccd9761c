#pragma once
// The single voice of the classic session. The session and the application hand it events (a
// tool starting, a tool waiting for a spoken yes or no, a tool's result, plain text such as the
// reply); it turns each into one short sentence, drops repeats, queues the sentences and speaks
// them one after another through a Speaker. It publishes whether it is speaking (the display
// shows it, and the microphone must not take it for the user) and raises a one-time chip the
// first time it ever speaks, hidden again 5 s later.
//
// Main thread only. An interrupted line's speaking task is told apart from the current one by a
// generation number, so a late finish of an old line never ends or doubles a newer one.

#include <QObject>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "core/tools/tool_call.h"
#include "core/tools/tool_execution_result.h"

namespace kestro {

class Speaker;

class ResponseNarrator final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isSpeaking READ isSpeaking NOTIFY isSpeakingChanged)
  Q_PROPERTY(bool showFirstTimeChip READ showFirstTimeChip NOTIFY showFirstTimeChipChanged)

 public:
  struct ToolStarted {
    ToolCall call;
  };
  struct AwaitingConfirmation {
    ToolCall call;
    std::string summary;
  };
  struct ToolFinished {
    ToolExecutionResult result;
  };
  struct Say {
    std::string text;
  };
  using Event = std::variant<ToolStarted, AwaitingConfirmation, ToolFinished, Say>;

  static constexpr int kSuccessBudget = 600;
  static constexpr int kFailureBudget = 200;
  static constexpr double kRepeatWindowSeconds = 5.0;
  static constexpr double kChipSeconds = 5.0;

  struct Hooks {
    std::function<bool()> voiceEnabled;            // spoken replies on
    std::function<bool()> firstTimeChipShown;      // the chip was ever shown
    std::function<void()> markFirstTimeChipShown;  // record that it was
    std::function<void()> resetSpeakerOnEndSession;
  };

  ResponseNarrator(Speaker& speaker, Scheduler& scheduler, const Clock& clock, Hooks hooks, QObject* parent = nullptr);
  // A line still speaking is this narrator's: it stops with it (the speaker outlives it).
  ~ResponseNarrator() override;

  void handle(const Event& event);
  // Silence at once and forget everything queued.
  void interrupt();
  // interrupt(), then let the speaker leave the system-voice fallback.
  void endSession();

  bool isSpeaking() const { return isSpeaking_; }
  bool showFirstTimeChip() const { return showFirstTimeChip_; }
  bool hasCurrentSentence() const { return currentText_.has_value(); }
  std::size_t queuedCount() const { return queue_.size(); }
  const std::optional<std::string>& currentText() const { return currentText_; }

  // The sentence an event is spoken as, or none.
  static std::optional<std::string> narrationText(const Event& event);

 signals:
  void isSpeakingChanged();
  void showFirstTimeChipChanged();

 private:
  void drainIfIdle();
  void finishCurrent();
  void maybeShowFirstTimeChip();
  void dismissFirstTimeChipIfShown();
  void setSpeaking(bool speaking);

  Speaker& speaker_;
  Scheduler& scheduler_;
  const Clock& clock_;
  Hooks hooks_;
  bool isSpeaking_ = false;
  bool showFirstTimeChip_ = false;
  std::deque<std::string> queue_;
  std::uint64_t generation_ = 0;  // the speaking task of this generation is the current one
  std::optional<std::string> currentText_;
  std::optional<std::string> recentlySpokenText_;
  std::optional<MonoTime> recentlySpokenAt_;
  ScheduledWork chipDismiss_;
};

}  // namespace kestro
