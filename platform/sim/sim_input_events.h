#pragma once
// Recorded synthetic input for tests: every posted button, wheel, key and text event with the
// time it was posted (from the clock the test hands in), posting that fails on demand, and a hook
// that runs after each event so that a test can act as the user mid-way (hold a button).

#include <functional>
#include <string>
#include <vector>

#include "platform/input_events.h"

namespace kestro::platform {

class SimInputEvents final : public InputEvents {
 public:
  struct Event {
    enum class Type { Button, Scroll, Key, Text };
    Type type = Type::Button;
    int button = 0;
    bool down = false;
    int clickState = 0;
    Point at;
    int verticalLines = 0;
    int horizontalLines = 0;
    std::uint32_t keySym = 0;
    std::uint32_t modifiers = 0;
    std::string text;  // Text: the characters typed
    double time = 0;  // seconds, from the clock
    friend bool operator==(const Event&, const Event&) = default;
  };

  // `now` answers the current time in seconds (0 when not given).
  explicit SimInputEvents(std::function<double()> now = {}) : now_(std::move(now)) {}

  std::optional<std::string> unavailableReason() const override { return unavailable_; }
  // The desktop asked first: the answer `setAnswerWhenAsked` gave, else the reason above.
  QCoro::Task<std::optional<std::string>> ready() override {
    ++asked_;
    // A copy: g++ 12 moves out of a conditional's operand in a co_return.
    std::optional<std::string> answer = answerWhenAsked_ ? answerWhenAsked_ : unavailable_;
    co_return answer;
  }
  void setAnswerWhenAsked(std::optional<std::string> reason) { answerWhenAsked_ = std::move(reason); }
  int timesAsked() const { return asked_; }
  bool postButton(int button, bool down, int clickState, Point at) override;
  bool postScroll(int verticalLines, int horizontalLines) override;
  bool postKey(std::uint32_t keySym, bool down, std::uint32_t modifiers) override;
  bool postText(std::string_view text) override;

  void setUnavailable(std::optional<std::string> reason) { unavailable_ = std::move(reason); }
  // Events of these types are refused (not recorded).
  void setFailing(bool buttons, bool scrolls, bool keys) {
    failButtons_ = buttons;
    failScrolls_ = scrolls;
    failKeys_ = keys;
  }
  void setTextFailing(bool fails) { failText_ = fails; }
  // Runs after every recorded event with the number of events so far.
  void setOnPost(std::function<void(std::size_t)> fn) { onPost_ = std::move(fn); }

  const std::vector<Event>& events() const { return events_; }
  void clear() { events_.clear(); }

 private:
  std::optional<std::string> answerWhenAsked_;
  int asked_ = 0;
  bool record(Event e);

  std::function<double()> now_;
  std::optional<std::string> unavailable_;
  bool failButtons_ = false, failScrolls_ = false, failKeys_ = false, failText_ = false;
  std::function<void(std::size_t)> onPost_;
  std::vector<Event> events_;
};

}  // namespace kestro::platform
