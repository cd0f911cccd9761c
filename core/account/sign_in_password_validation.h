#pragma once
// The two input rules of every sign-in form: the e-mail address and the password. The sign-in
// flow checks them before each request and the pages before a Return key starts one. Counting is
// in user-perceived characters (grapheme clusters): an emoji or a letter with a combining accent
// counts once.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestro::SignInPasswordValidation {

inline constexpr std::size_t kShortestPassword = 10;
inline constexpr std::size_t kLongestPassword = 128;
inline constexpr std::size_t kShortestEmail = 5;
inline constexpr std::size_t kLongestEmail = 254;

// The address as it is sent: white space and line breaks trimmed from both ends, lower-cased.
std::string normalisedEmail(std::string_view typed);

// Nothing when the address is acceptable, else "Enter a valid email address.".
std::optional<std::string> emailError(std::string_view typed);
// Nothing when the password (exactly as typed, never trimmed) is acceptable, else
// "Use a password between 10 and 128 characters.".
std::optional<std::string> passwordError(std::string_view typed);

}  // namespace kestro::SignInPasswordValidation
