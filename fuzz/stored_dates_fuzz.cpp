// Files whose dates a hostile or damaged writer chose: a pending extraction and the connected-app
// knowledge file. Any date reads as a time the clock holds or as absent, and the ages taken from
// it never overflow (the sanitizers watch the arithmetic).
#include <chrono>

#include "core/mcp/composio_tool_memory.h"
#include "core/memory/pending_extraction_store.h"
#include "core/text/iso_timestamp.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view input = kestro::fuzz::text(data, size);
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'772'445'600));
  if (const auto record = kestro::PendingExtractionStore::decode(input)) {
    (void)kestro::elapsedSeconds(record->savedAt, now);
    KESTRO_FUZZ_CHECK(!kestro::PendingExtractionStore::encode(*record).empty());
  }
  kestro::ComposioToolMemory memory{[now] { return now; }, "UTC"};
  if (memory.restore(input)) (void)memory.promptBlock(now);
  return 0;
}
