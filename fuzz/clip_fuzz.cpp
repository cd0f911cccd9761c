// Clipping a tool's result for the model's context: UTF-8 in, UTF-8 out, and a clipped text
// keeps exactly `limit` of its characters around the marker.
#include <string>

#include "core/text/text.h"
#include "core/tools/tool_output_budget.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const std::int64_t limit = data[0] % 40;
  const std::string input = kestro::text::validUtf8(kestro::fuzz::text(data + 1, size - 1));
  const std::string clipped = kestro::ToolOutputBudget::clip(input, limit);
  KESTRO_FUZZ_CHECK(kestro::text::isValidUtf8(clipped));
  const auto count = static_cast<std::int64_t>(kestro::text::characterCount(input));
  if (limit < 1 || count <= limit) {
    KESTRO_FUZZ_CHECK(clipped == input);
  } else {
    const std::string marker = "\n\u2026[truncated " + std::to_string(count - limit) + " of " +
                               std::to_string(count) + " characters]\u2026\n";
    const std::size_t at = clipped.find(marker);
    KESTRO_FUZZ_CHECK(at != std::string::npos);
    const auto kept = kestro::text::characterCount(clipped.substr(0, at)) +
                      kestro::text::characterCount(clipped.substr(at + marker.size()));
    KESTRO_FUZZ_CHECK(static_cast<std::int64_t>(kept) == limit);
  }
  return 0;
}
