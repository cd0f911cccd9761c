#pragma once
// The vocabulary of minting sessions of the tool-integration service (Composio) and listing its
// toolkits: the build values these clients use, the toolkit record, why the account service
// could not mint a session (`ManagedComposioFailure`), and the error of every session operation
// with its user-facing sentence (`ComposioSessionError`). Plain values; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestro {

inline constexpr std::string_view kKestroSupportEmail = "support@kestro.app";

// Fixed when Kestro is built; tests point them at fakes of their own.
struct ComposioBuildValues {
  // The integration service's REST API (own-key session mint and toolkit list), an https origin.
  std::string apiBaseURL = "https://backend.composio.dev";
  // Every host the service mints session URLs on contains this (the service marker test).
  std::string markerDomain = "composio.dev";
  std::string supportEmail = std::string(kKestroSupportEmail);
};

// One application the integration service can reach.
struct ComposioToolkit {
  std::string slug;  // its identity
  std::string name;
  std::string description;
  friend bool operator==(const ComposioToolkit&, const ComposioToolkit&) = default;
};

// Why the account service minted no session.
enum class ManagedComposioFailure : std::uint8_t {
  notSignedIn,         // no usable account session, or 401
  blocked,             // 403
  rateLimited,         // 429 (any code but "monthly_cap")
  monthlyCap,          // 429 "monthly_cap"
  serverUnconfigured,  // 503
  unreachable,         // everything else: network, other status, unreadable reply
};

// The user-facing sentence of a failure.
std::string describe(ManagedComposioFailure failure, std::string_view supportEmail = kKestroSupportEmail);

struct ComposioSessionError {
  enum class Kind : std::uint8_t {
    managedUnavailable,  // failure
    badStatus,           // status, text: the reply body (valid UTF-8, else empty)
    missingAPIKey,
    malformedResponse,
    network,             // text: the HTTP layer's sentence (no connection, time-out, ...)
    configurationWrite,  // text: the configuration writer's sentence
    secretStore,         // text: why the key could not be stored
  };
  Kind kind = Kind::malformedResponse;
  ManagedComposioFailure failure = ManagedComposioFailure::unreachable;
  int status = 0;
  std::string text;

  static ComposioSessionError managedUnavailable(ManagedComposioFailure f) { return {Kind::managedUnavailable, f, 0, {}}; }
  static ComposioSessionError badStatus(int status, std::string body) {
    return {Kind::badStatus, ManagedComposioFailure::unreachable, status, std::move(body)};
  }
  static ComposioSessionError missingAPIKey() { return {Kind::missingAPIKey, ManagedComposioFailure::unreachable, 0, {}}; }
  static ComposioSessionError malformedResponse() { return {}; }
  static ComposioSessionError network(std::string message) {
    return {Kind::network, ManagedComposioFailure::unreachable, 0, std::move(message)};
  }
  static ComposioSessionError configurationWrite(std::string message) {
    return {Kind::configurationWrite, ManagedComposioFailure::unreachable, 0, std::move(message)};
  }
  static ComposioSessionError secretStore(std::string message) {
    return {Kind::secretStore, ManagedComposioFailure::unreachable, 0, std::move(message)};
  }

  // "Composio returned HTTP 404: <body, cut to 300 characters and “…”>", "No Composio API key
  // found. Add it to the server entry first.", the failure's sentence, ...
  std::string description(std::string_view supportEmail = kKestroSupportEmail) const;

  friend bool operator==(const ComposioSessionError&, const ComposioSessionError&) = default;
};

}  // namespace kestro
