#include "core/account/sign_in_code_send_cooldown.h"

#include <cmath>

namespace kestro::SignInCodeSendCooldown {

std::string message(std::int64_t retryAfterSeconds) {
  const std::int64_t s = retryAfterSeconds;
  if (s <= 15) return "Hang on a second \u2014 then try Send again.";
  if (s <= 90) return "Email sending is rate-limited right now. Try again in about a minute.";
  const auto minutes = static_cast<std::int64_t>(std::ceil(static_cast<double>(s) / 60.0));
  if (minutes <= 59)
    return "Email sending is rate-limited right now. Try again in about " + std::to_string(minutes) + " minutes.";
  const auto hours = static_cast<std::int64_t>(std::ceil(static_cast<double>(minutes) / 60.0));
  return "Our email provider is rate-limiting sign-in codes (about " + std::to_string(hours) + " " +
         (hours == 1 ? "hour" : "hours") + "). If you own this project, connect a custom SMTP sender to lift the cap.";
}

}  // namespace kestro::SignInCodeSendCooldown
