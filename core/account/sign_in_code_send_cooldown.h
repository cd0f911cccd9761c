#pragma once
// The wording for a request to send an e-mail again before the allowed wait is over.

#include <cstdint>
#include <string>

namespace kestro::SignInCodeSendCooldown {

// Up to 15 seconds (zero and negative included): "Hang on a second — then try Send again.";
// up to 90: about a minute; then about N minutes (rounded up) up to 59; from 60 minutes on, the
// provider's cap in hours (rounded up).
std::string message(std::int64_t retryAfterSeconds);

}  // namespace kestro::SignInCodeSendCooldown
