#pragma once
// The shared part of the fake servers' event-stream scripts: the stream text built event by
// event, and the ways to cut it into chunks for the wire (one per event, or fixed sizes that fall
// anywhere, mid-line included). Each API's script derives from it and adds its own events.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "app/testing/fake_http_server.h"

namespace kestro::testing {

template <typename Script>
class EventStreamScript {
 public:
  // Any line(s), written as given, as one event.
  Script& raw(std::string_view text) {
    appendEvent(text);
    return static_cast<Script&>(*this);
  }

  const std::string& text() const { return text_; }

  // The whole stream as one chunk per event.
  std::vector<FakeChunk> eventChunks(std::chrono::milliseconds delay = std::chrono::milliseconds(0)) const {
    std::vector<FakeChunk> out;
    std::size_t start = 0;
    for (std::size_t end : eventEnds_) {
      out.push_back({text_.substr(start, end - start), delay});
      start = end;
    }
    return out;
  }

  // The stream cut into pieces of `size` bytes, each sent after `delay`.
  std::vector<FakeChunk> chunks(std::size_t size, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) const {
    std::vector<FakeChunk> out;
    for (std::size_t at = 0; at < text_.size(); at += size) out.push_back({text_.substr(at, size), delay});
    return out;
  }

 protected:
  void appendEvent(std::string_view eventText) {
    text_ += eventText;
    eventEnds_.push_back(text_.size());
  }

 private:
  std::string text_;
  std::vector<std::size_t> eventEnds_;
};

}  // namespace kestro::testing
