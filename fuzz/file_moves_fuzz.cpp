// The file-move tool's "moves" argument as the model writes it: read or refused, never more
// moves than one call may make.
#include "core/text/text.h"
#include "core/tools/file_organizer.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto parsed = kestro::FileOrganizer::parseMoves(kestro::fuzz::text(data, size));
  if (parsed.ok) {
    KESTRO_FUZZ_CHECK(!parsed.moves.empty() && parsed.moves.size() <= kestro::FileOrganizer::maxMovesPerCall);
  } else {
    KESTRO_FUZZ_CHECK(!parsed.failure.empty());
  }
  return 0;
}
