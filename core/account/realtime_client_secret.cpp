#include "core/account/realtime_client_secret.h"

#include <nlohmann/json.hpp>

#include "core/account/account_envelope.h"

namespace kestro {

namespace {

constexpr const char* kNotEnvelope = "the reply is not the account service's envelope.";
constexpr const char* kBadSecret = "the reply's \"data\" is not a client secret (value, model, expiresAt).";

// The envelope with its "data" read as a secret; absent (with the reason) when unreadable.
struct ReadEnvelope {
  std::optional<AccountEnvelope> envelope;
  std::optional<RealtimeClientSecret> secret;
  const char* failure = nullptr;
};

ReadEnvelope readEnvelope(std::string_view body) {
  ReadEnvelope read;
  read.envelope = AccountEnvelope::parse(body);
  if (!read.envelope) {
    read.failure = kNotEnvelope;
    return read;
  }
  if (!read.envelope->data) return read;
  const nlohmann::json& data = *read.envelope->data;
  const nlohmann::json* value = accountWireMember(data, "value");
  const nlohmann::json* model = accountWireMember(data, "model");
  const nlohmann::json* expires = accountWireMember(data, "expiresAt");
  std::optional<std::int64_t> expiresAt = expires ? accountWireInteger(*expires) : std::nullopt;
  if (!value || !value->is_string() || !model || !model->is_string() || !expiresAt) {
    read.envelope.reset();
    read.failure = kBadSecret;
    return read;
  }
  read.secret = RealtimeClientSecret{value->get<std::string>(), model->get<std::string>(), *expiresAt};
  return read;
}

}  // namespace

MintReply MintReply::read(int status, std::string_view body) {
  const ReadEnvelope read = readEnvelope(body);
  if (status >= 200 && status <= 299) {
    if (!read.envelope) return {MintOutcome::unavailable(), std::string(read.failure)};
    if (read.envelope->success && read.secret && !read.secret->token.empty())
      return {MintOutcome::minted(*read.secret), std::nullopt};
    return {MintOutcome::unavailable(), std::nullopt};
  }
  if (read.envelope && read.envelope->error && !read.envelope->error->empty())
    return {MintOutcome::refused(*read.envelope->error), std::nullopt};
  return {MintOutcome::unavailable(), std::nullopt};
}

}  // namespace kestro
