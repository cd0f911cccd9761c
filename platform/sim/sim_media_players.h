#pragma once
// Scripted media players: each command or read takes the next queued answer (a plain "done"
// once the queue is empty) and is recorded; waiting for a player succeeds as the test says.

#include "platform/media_players.h"

#include <deque>
#include <optional>

namespace kestro::platform {

class SimMediaPlayers final : public MediaPlayers {
 public:
  struct Call {
    std::string player;
    std::optional<MediaCommand> command;  // absent: a read
    friend bool operator==(const Call&, const Call&) = default;
  };

  QCoro::Task<MediaPlayerAnswer> command(std::string player, MediaCommand command) override {
    calls_.push_back({std::move(player), command});
    co_return next();
  }
  QCoro::Task<MediaPlayerAnswer> read(std::string player) override {
    calls_.push_back({std::move(player), std::nullopt});
    co_return next();
  }
  QCoro::Task<bool> waitFor(std::string player, std::chrono::milliseconds) override {
    waitedFor_.push_back(std::move(player));
    co_return appears_;
  }

  void queue(MediaPlayerAnswer answer) { answers_.push_back(std::move(answer)); }
  void setAppearsWhenWaitedFor(bool appears) { appears_ = appears; }
  const std::vector<Call>& calls() const { return calls_; }
  const std::vector<std::string>& waitedFor() const { return waitedFor_; }

 private:
  MediaPlayerAnswer next() {
    if (answers_.empty()) return MediaPlayerAnswer{MediaPlayerAnswer::Status::done, false, {}, {}};
    MediaPlayerAnswer answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

  std::deque<MediaPlayerAnswer> answers_;
  bool appears_ = true;
  std::vector<Call> calls_;
  std::vector<std::string> waitedFor_;
};

}  // namespace kestro::platform
