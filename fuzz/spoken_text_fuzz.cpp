// A model's reply cleaned for speech: any bytes, no crash, and the link and code-block readings
// stay within the text's own length (each reads the text once).
#include "core/voice/spoken_text_trimmer.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view input = kestro::fuzz::text(data, size);
  KESTRO_FUZZ_CHECK(kestro::SpokenTextTrimmer::removeFencedCode(input).size() <= input.size());
  KESTRO_FUZZ_CHECK(kestro::SpokenTextTrimmer::replaceMarkdownLinks(input).size() <= input.size());
  (void)kestro::SpokenTextTrimmer::trim(input, 200);
  (void)kestro::SpokenTextTrimmer::firstSentence(input, 200);
  return 0;
}
