#include "core/text/sse_line_reader.h"

#include <cstring>

namespace kestro {

const char* SseLineReader::findTerminator(const char* p, const char* end) {
  // Line feeds end almost every line of an event stream; memchr finds them fast, and a carriage
  // return is looked for only in the stretch before the next line feed.
  const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  const char* limit = lf != nullptr ? lf : end;
  const auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(limit - p)));
  if (cr != nullptr) return cr;
  return limit;
}

}  // namespace kestro
