#pragma once
// The last lines of the receipt log, read from the file's end: the overnight planning looks at
// the newest few thousand receipts, and the log can grow to hundreds of megabytes.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace kestro {

// The last `maxLines` non-empty lines, oldest first; empty when the file cannot be read, is not
// a regular file, or the part read is not UTF-8.
std::vector<std::string> receiptTail(const std::filesystem::path& file, std::size_t maxLines);

}  // namespace kestro
