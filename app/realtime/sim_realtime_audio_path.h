#pragma once
// The stand-in audio of a live voice conversation: it comes up at once and plays nothing. Tests
// can hold the next bring-up open, then let it finish or fail, and count what was asked.

#include <QObject>

#include <deque>

#include "app/realtime/realtime_audio_path.h"

namespace kestro {

class SimRealtimeAudioPath final : public QObject, public RealtimeAudioPath {
  Q_OBJECT

 public:
  QCoro::Task<StartResult> start(std::function<bool()> conversationStillRuns) override;
  void stop() override { ++stops; }
  void interruptPlayback() override { ++interruptions; }

  // The next bring-ups wait until release() (oldest first).
  void holdNextStart() { ++toHold_; }
  // Ends the oldest held bring-up: up, or failed with `error`.
  void release(std::optional<std::string> error = std::nullopt);
  std::size_t heldCount() const { return held_.size(); }

  int starts = 0;
  int stops = 0;
  int interruptions = 0;

 signals:
  void released(quint64 ticket);

 private:
  int toHold_ = 0;
  quint64 nextTicket_ = 0;
  std::deque<std::pair<quint64, std::optional<std::string>>> held_;
  std::map<quint64, std::optional<std::string>> outcomes_;
};

}  // namespace kestro
