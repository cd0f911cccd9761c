#include "core/account/sign_in_password_validation.h"

#include "core/text/text.h"

namespace kestro::SignInPasswordValidation {

std::string normalisedEmail(std::string_view typed) { return text::lowercased(text::trimmed(typed)); }

std::optional<std::string> emailError(std::string_view typed) {
  const std::string address = normalisedEmail(typed);
  const std::size_t length = text::characterCount(address);
  const bool acceptable = length >= kShortestEmail && length <= kLongestEmail &&
                          address.find('@') != std::string::npos && address.find('.') != std::string::npos;
  if (acceptable) return std::nullopt;
  return "Enter a valid email address.";
}

std::optional<std::string> passwordError(std::string_view typed) {
  const std::size_t length = text::characterCount(typed);
  if (length >= kShortestPassword && length <= kLongestPassword) return std::nullopt;
  return "Use a password between " + std::to_string(kShortestPassword) + " and " + std::to_string(kLongestPassword) +
         " characters.";
}

}  // namespace kestro::SignInPasswordValidation
