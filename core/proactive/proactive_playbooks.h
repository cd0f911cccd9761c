#pragma once
// For seven connected-app toolkits, the useful moves the overnight planner may draw on, one line
// each ("gmail: …"). Pure; any thread.

#include <map>
#include <string>
#include <vector>

namespace kestro::ProactivePlaybooks {

// Toolkit slug (lower case) to its lines, in order.
const std::map<std::string, std::vector<std::string>>& byToolkit();
// The lines of the named toolkits (any case; unknown names add nothing; a name given twice adds
// its lines twice), in the order of the names, at most `maxTotal`.
std::vector<std::string> lines(const std::vector<std::string>& toolkits, std::size_t maxTotal);

}  // namespace kestro::ProactivePlaybooks
