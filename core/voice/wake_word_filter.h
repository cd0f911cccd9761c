#pragma once
// Takes a leading wake phrase (the assistant's name or a sound-alike, optionally after a
// greeting) off recognised or typed text: "Hey Kestro, open Mail" becomes "open Mail". A
// greeting alone, or the name later in the sentence, stays.

#include <string>
#include <string_view>
#include <vector>

namespace kestro::WakeWordFilter {

std::string strip(std::string_view text);

// Lower-cased runs of the letters a–z; everything else (digits, apostrophes, accented letters)
// separates them.
std::vector<std::string> tokenize(std::string_view text);

}  // namespace kestro::WakeWordFilter
