#pragma once
// A fake of the managed account service's chat API, POST /api/llm/chat, served on a given
// FakeHttpServer: usually the FakeAccountService's, so that a client's session refresh reaches
// the same base address.
//
//   FakeAccountService service;
//   FakeManagedChat chat(service.server(), [&](std::string_view t) { return service.isAccessTokenLive(t); });
//   chat.queue(FakeManagedChat::streamed(ManagedSseScript().delta("Hel").delta("lo").complete("Hello")));
//
// A request whose bearer token `isLiveToken` refuses is answered 401 {"error":{"code":
// "unauthenticated",...}} before any queued answer is used. Accepted requests get the queued
// answers in order, then a default reply (streamed when the request asked for a stream).

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/testing/event_stream_script.h"
#include "app/testing/fake_http_server.h"

namespace kestro::testing {

class ManagedSseScript : public EventStreamScript<ManagedSseScript> {
 public:
  ManagedSseScript& delta(std::string_view text);
  // A complete event carrying {"reply":{"text":...}} (or the given reply document).
  ManagedSseScript& complete(std::string_view text);
  ManagedSseScript& completeDocument(std::string_view replyDocument);
  ManagedSseScript& error(std::string_view code, std::string_view message);
};

class FakeManagedChat {
 public:
  static constexpr std::string_view path = "/api/llm/chat";

  explicit FakeManagedChat(FakeHttpServer& server, std::function<bool(std::string_view)> isLiveToken = {});
  FakeManagedChat(const FakeManagedChat&) = delete;
  FakeManagedChat& operator=(const FakeManagedChat&) = delete;

  void queue(FakeResponse response) { queued_.push_back(std::move(response)); }

  // {"reply":{"text":...,"toolCalls":[],"usage":{...},"stopReason":"end_turn"}}
  static std::string replyDocument(std::string_view text);
  static FakeResponse reply(std::string_view text);
  // {"error":{"code":...,"message":...}} with the status.
  static FakeResponse error(int status, std::string_view code, std::string_view message);
  static FakeResponse streamed(const ManagedSseScript& script,
                               std::chrono::milliseconds delay = std::chrono::milliseconds(0));

  std::vector<RecordedRequest> requests() const;

 private:
  FakeHttpServer& server_;
  std::function<bool(std::string_view)> isLiveToken_;
  std::deque<FakeResponse> queued_;
};

}  // namespace kestro::testing
