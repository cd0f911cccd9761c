#pragma once
// The client of the text-humanizer service the user configures (any service that takes a bearer
// key and {"text", "intensity"} and answers the rewritten text). The caller fetches the key and
// the endpoint; this client reads no settings or secrets itself. The key travels only over
// https, or plain http to this machine (a local service): any other endpoint is refused before
// anything is sent.

#include "app/net/http_client.h"
#include "core/llm/humanizer_provider.h"

#include <QCoro/QCoroTask>

#include <string>
#include <variant>

namespace kestro {

struct HumanizerServiceError {
  enum class Kind {
    http,
    missingAPIKey,
    invalidEndpoint,
    invalidResponse,
    rejectedKey,
    rateLimited,
    offline,
    transport
  };
  Kind kind = Kind::invalidResponse;
  int status = 0;                // http: the status code
  std::string body;              // http: the reply body (never shown to the user)
  std::string transportMessage;  // transport: what the HTTP client said

  static HumanizerServiceError of(Kind kind) { return {kind, 0, {}, {}}; }
  // The sentence for the user and the model.
  std::string description() const;
  friend bool operator==(const HumanizerServiceError&, const HumanizerServiceError&) = default;
};

class HumanizerService {
 public:
  static constexpr std::chrono::seconds timeout{30};

  explicit HumanizerService(HttpClient& http) : http_(http) {}

  // The rewritten text, trimmed. A text of only white space comes back unchanged, unsent.
  QCoro::Task<std::variant<std::string, HumanizerServiceError>> humanize(std::string text, std::string apiKey,
                                                                         std::string endpoint,
                                                                         HumanizerIntensity intensity,
                                                                         CancellationToken cancel = {});

 private:
  HttpClient& http_;
};

}  // namespace kestro
