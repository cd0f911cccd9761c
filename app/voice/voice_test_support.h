#pragma once
// Test doubles shared by the voice tests: a scripted audio stream, a speaker whose lines end when
// the test says so, and a way to start a coroutine and look at its result later.

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/testing/event_loop.h"
#include "app/voice/completion.h"
#include "app/voice/speaker.h"
#include "app/voice/speech_audio_stream.h"

namespace kestro::testing {

// Hands out its chunks in order; with `hold`, each next() waits until release() (or cancel()).
class ScriptedStream final : public SpeechAudioStream {
 public:
  struct State {
    std::deque<std::string> chunks;
    std::optional<SpeechError> endError;
    bool hold = false;
    bool cancelled = false;
    int nextCalls = 0;
    std::optional<Completion<bool>> gate;  // the suspended next()
    void release() {
      if (gate) {
        Completion<bool> g = *gate;
        gate.reset();
        g.complete(true);
      }
    }
  };

  explicit ScriptedStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
  static std::unique_ptr<ScriptedStream> of(std::vector<std::string> chunks, std::optional<SpeechError> endError = {}) {
    auto state = std::make_shared<State>();
    state->chunks.assign(chunks.begin(), chunks.end());
    state->endError = std::move(endError);
    return std::make_unique<ScriptedStream>(state);
  }

  QCoro::Task<std::optional<std::string>> next() override {
    std::shared_ptr<State> state = state_;
    ++state->nextCalls;
    if (state->hold && !state->cancelled) {
      Completion<bool> gate;
      state->gate = gate;
      co_await gate;
    }
    if (state->cancelled || state->chunks.empty()) co_return std::nullopt;
    std::string chunk = std::move(state->chunks.front());
    state->chunks.pop_front();
    co_return chunk;
  }
  std::optional<SpeechError> error() const override {
    return state_->cancelled || !state_->chunks.empty() ? std::nullopt : state_->endError;
  }
  void cancel() override {
    state_->cancelled = true;
    state_->release();
  }

 private:
  std::shared_ptr<State> state_;
};

// Records each line; a line ends when the test calls finish() (or stop() cancels it). Lines
// still speaking when the speaker goes away end as cancelled.
class FakeSpeaker final : public Speaker {
 public:
  std::vector<std::string> spoken;  // every line begun, in order
  int stops = 0;

  FakeSpeaker() = default;
  ~FakeSpeaker() override {
    for (auto& p : pending_) p.complete(SpeakOutcome::cancelled());
  }

  QCoro::Task<SpeakOutcome> speak(std::string text) override {
    spoken.push_back(text);
    Completion<SpeakOutcome> done;
    pending_.push_back(done);
    SpeakOutcome outcome = co_await done;
    co_return outcome;
  }
  void stop() override {
    ++stops;
    // Like a real voice, a stopped line ends a little later, from the event loop.
    for (auto& p : pending_) p.complete(SpeakOutcome::cancelled());
    pending_.clear();
  }
  // Ends the oldest line still speaking.
  void finish(SpeakOutcome outcome = SpeakOutcome::spoken()) {
    if (pending_.empty()) return;
    Completion<SpeakOutcome> p = pending_.front();
    pending_.pop_front();
    p.complete(outcome);
  }
  std::size_t speaking() const { return pending_.size(); }

 private:
  std::deque<Completion<SpeakOutcome>> pending_;
};

}  // namespace kestro::testing
