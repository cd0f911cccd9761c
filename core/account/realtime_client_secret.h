#pragma once
// The short-lived client secret that the account service mints for managed realtime voice, and
// the four outcomes of asking for one. A `secret` always carries a non-empty token; a `refused`
// carries the service's error code exactly as it was sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

struct RealtimeClientSecret {
  std::string token;           // never empty in a minted secret
  std::string model;           // as the service sent it (may be empty)
  std::int64_t expiresAt = 0;  // as the service sent it; carried, not read
  friend bool operator==(const RealtimeClientSecret&, const RealtimeClientSecret&) = default;
};

struct MintOutcome {
  enum class Kind { secret, refused, notSignedIn, unavailable };
  Kind kind = Kind::unavailable;
  RealtimeClientSecret secret;  // secret only
  std::string code;             // refused only

  static MintOutcome minted(RealtimeClientSecret s) { return {Kind::secret, std::move(s), {}}; }
  static MintOutcome refused(std::string c) { return {Kind::refused, {}, std::move(c)}; }
  static MintOutcome notSignedIn() { return {Kind::notSignedIn, {}, {}}; }
  static MintOutcome unavailable() { return {Kind::unavailable, {}, {}}; }
  friend bool operator==(const MintOutcome&, const MintOutcome&) = default;
};

// The outcome of a completed answer to POST /api/voice/realtime. `readFailure` is set when a
// success status came with a body that is not the envelope (or whose "data" lacks "value",
// "model" or "expiresAt", or has them of the wrong type): the client prints it.
struct MintReply {
  MintOutcome outcome;
  std::optional<std::string> readFailure;

  static MintReply read(int status, std::string_view body);
};

}  // namespace kestro
