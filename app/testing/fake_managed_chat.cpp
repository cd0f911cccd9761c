/*
 * Scripts a managed chat endpoint on a FakeHttpServer the test supplies, with whole JSON replies
 * or server-sent events. For each request the handler checks the token first, then takes a queued
 * answer, and only when none waits makes up a greeting, streamed if the body asks for it.
 */
#include "app/testing/fake_managed_chat.h"

#include <nlohmann/json.hpp>

#include "core/json/json.h"

namespace kestro::testing {
namespace {

using Json = nlohmann::json;

}  // namespace

ManagedSseScript& ManagedSseScript::delta(std::string_view text) {
  // dump() escapes line breaks, so the data stays on one line and the blank line ends the event.
  // It throws on invalid UTF-8, so a delta must not split a character.
  appendEvent("event: delta\ndata: " + Json({{"text", text}}).dump() + "\n\n");
  return *this;
}

ManagedSseScript& ManagedSseScript::complete(std::string_view text) {
  return completeDocument(FakeManagedChat::replyDocument(text));
}

ManagedSseScript& ManagedSseScript::completeDocument(std::string_view replyDocument) {
  // The document goes in as given, so it must hold no line break, which would cut the data field
  // short.
  appendEvent("event: complete\ndata: " + std::string(replyDocument) + "\n\n");
  return *this;
}

ManagedSseScript& ManagedSseScript::error(std::string_view code, std::string_view message) {
  appendEvent("event: error\ndata: " + Json({{"error", {{"code", code}, {"message", message}}}}).dump() + "\n\n");
  return *this;
}

FakeManagedChat::FakeManagedChat(FakeHttpServer& server, std::function<bool(std::string_view)> isLiveToken)
    : server_(server), isLiveToken_(std::move(isLiveToken)) {
  // The server keeps this handler, which holds `this`, so the object must outlive the last request
  // served.
  server_.handle("POST", std::string(path), [this](const RecordedRequest& request) {
    if (isLiveToken_) {
      const std::string authorization = request.header("Authorization").value_or("");
      const std::string_view prefix = "Bearer ";
      // A missing header becomes an empty string, which simply fails to match. substr() below runs
      // only after a match, so its start is within the text.
      const bool bearer = authorization.compare(0, prefix.size(), prefix) == 0;
      if (!bearer || !isLiveToken_(std::string_view(authorization).substr(prefix.size())))
        return error(401, "unauthenticated", "Your session has expired.");
    }
    // A request refused for its token has returned already and uses up no queued answer.
    if (!queued_.empty()) {
      FakeResponse next = std::move(queued_.front());
      queued_.pop_front();
      return next;
    }
    // A body that does not parse becomes null and gets the plain reply.
    const Json body = json::parse(request.body).value_or(Json());
    if (body.is_object() && body.value("stream", false))
      return streamed(ManagedSseScript().delta("Hello from ").delta("Kestro.").complete("Hello from Kestro."));
    return reply("Hello from Kestro.");
  });
}

std::string FakeManagedChat::replyDocument(std::string_view text) {
  // The usage figures are fixed, whatever the text. Both reply() and the "complete" event carry
  // this document, so a change here reaches both.
  return Json({{"reply",
                {{"text", text},
                 {"toolCalls", Json::array()},
                 {"usage", {{"nonCachedInputTokens", 12}, {"cacheReadTokens", 0}, {"cacheCreationTokens", 0}, {"outputTokens", 4}}},
                 {"stopReason", "end_turn"},
                 {"hitMaxTokens", false}}}})
      .dump();
}

FakeResponse FakeManagedChat::reply(std::string_view text) { return FakeResponse::json(replyDocument(text)); }

FakeResponse FakeManagedChat::error(int status, std::string_view code, std::string_view message) {
  return FakeResponse::json(Json({{"error", {{"code", code}, {"message", message}}}}).dump(), status);
}

FakeResponse FakeManagedChat::streamed(const ManagedSseScript& script, std::chrono::milliseconds delay) {
  return FakeResponse::streamed(script.eventChunks(delay));
}

std::vector<RecordedRequest> FakeManagedChat::requests() const {
  std::vector<RecordedRequest> out;
  // The server may have other routes, so only this endpoint's requests are kept, refused ones
  // included.
  for (const RecordedRequest& request : server_.requests())
    if (request.method == "POST" && request.path == path) out.push_back(request);
  return out;
}

}  // namespace kestro::testing
