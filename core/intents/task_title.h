#pragma once
// The short title of a task shown on task satellites and in background thread lists: the relayed
// "The user wants me to ..." lead-in stripped, the first line kept, cut at a word with "…".

#include <cstddef>
#include <string>
#include <string_view>

namespace kestro::TaskTitle {

inline constexpr std::size_t defaultMaxLength = 60;

// Never longer than maxLength characters (a maxLength below 1 counts as 1).
std::string derive(std::string_view task, std::size_t maxLength = defaultMaxLength);

}  // namespace kestro::TaskTitle
