#pragma once
// Text cleaned for the text-to-speech service: quotation marks and zero-width characters go,
// odd spaces become plain ones, dashes become " - ", single quotes and primes become "'", an
// ellipsis and any run of full stops become one stop, emoji shown as pictures go, and the spaces
// left around punctuation are tidied. The system voice always gets the text unsanitised.

#include <string>
#include <string_view>

namespace kestro {

std::string sanitizeForTTS(std::string_view text);

}  // namespace kestro
