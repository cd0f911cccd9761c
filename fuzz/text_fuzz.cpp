// The text helpers on any bytes: answers are UTF-8, cuts land on character boundaries, and the
// fast character count is the one ICU's iterator gives.
#include "core/text/grapheme_count.h"
#include "core/text/text.h"
#include "fuzz/fuzz_support.h"

namespace text = kestro::text;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view input = kestro::fuzz::text(data, size);
  const std::size_t count = text::characterCount(input);
  KESTRO_FUZZ_CHECK(count == text::detail::icuGraphemeCount(input));
  // The first byte picks n from 0 to 15 yet stays part of the input: a leading 'A' (65) gives 1,
  // and empty input gives 0 without reading data.
  const std::size_t n = size > 0 ? data[0] % 16 : 0;
  const std::string head = text::prefix(input, n), tail = text::suffix(input, n);
  KESTRO_FUZZ_CHECK(text::isValidUtf8(head) && text::isValidUtf8(tail));
  // Recounting the cut piece shows that no character was split or lost; text with fewer than n
  // characters must come back with all of them.
  KESTRO_FUZZ_CHECK(text::characterCount(head) == std::min(n, count));
  KESTRO_FUZZ_CHECK(text::characterCount(tail) == std::min(n, count));
  for (const std::string& out : {text::trimmed(input), text::lowercased(input), text::uppercased(input),
                                 text::nfc(input), text::collapseWhitespace(input), text::validUtf8(input),
                                 text::prefixBytes(input, n * 3)})
    KESTRO_FUZZ_CHECK(text::isValidUtf8(out));
  if (text::isValidUtf8(input)) KESTRO_FUZZ_CHECK(text::prefixBytes(input, n * 3).size() <= n * 3);
  // Compared with validUtf8 rather than with the input, since ill-formed bytes cannot survive the
  // round trip; both routes must repair them alike.
  KESTRO_FUZZ_CHECK(text::fromUtf32(text::toUtf32(input)) == text::validUtf8(input));
  (void)text::words(input);
  (void)text::posixNumber(input);
  (void)text::standardizedPath(input);
  return 0;
}
