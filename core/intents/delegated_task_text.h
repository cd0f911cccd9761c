#pragma once
// The user's exact words carried with a relayed task: realtime voice appends them, the delegated
// agent reads them back.

#include <optional>
#include <string>
#include <string_view>

namespace kestro::DelegatedTaskText {

// The task, two line breaks and "(The user's exact words: "..."" with the first 400 characters of
// the trimmed transcript; the task unchanged when the transcript is empty or is the task itself.
std::string appendingExactWords(std::string_view task, std::string_view transcript);
// The words after the last marker, or nothing.
std::optional<std::string> exactWords(std::string_view taskText);

}  // namespace kestro::DelegatedTaskText
