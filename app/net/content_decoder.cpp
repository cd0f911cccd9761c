#include "app/net/content_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace kestro {

namespace {

// Encoded bytes taken at a time: a buffer that is reused, under the C library's threshold for
// giving a block pages of its own.
constexpr std::size_t kInputBytes = 64 << 10;

std::string loweredTrimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

}  // namespace

struct ContentDecoder::State {
  Coding coding;
  z_stream stream{};
  bool initialised = false;
  bool ended = false;    // the last stream taken has ended
  bool started = false;  // some encoded data has been taken
  std::unique_ptr<char[]> input = std::make_unique_for_overwrite<char[]>(kInputBytes);

  ~State() {
    if (initialised) inflateEnd(&stream);
  }

  // Starts the stream on its first encoded bytes: a deflate body is a zlib stream when its first
  // byte is a zlib header's (method 8, a window of at most 32 KiB), bare deflate data otherwise.
  bool start() {
    int windowBits = 15 + 32;  // a gzip or zlib header, whichever comes
    if (coding == Coding::deflate) {
      const auto first = static_cast<unsigned char>(*stream.next_in);
      const bool zlibHeader = (first & 0x0F) == 8 && (first >> 4) <= 7;
      windowBits = zlibHeader ? 15 : -15;
    }
    initialised = inflateInit2(&stream, windowBits) == Z_OK;
    return initialised;
  }
};

std::optional<ContentDecoder::Coding> ContentDecoder::codingOf(std::string_view contentEncoding) {
  const std::string coding = loweredTrimmed(contentEncoding);
  if (coding == "gzip" || coding == "x-gzip") return Coding::gzip;
  if (coding == "deflate") return Coding::deflate;
  return std::nullopt;
}

ContentDecoder::ContentDecoder(Coding coding) : state_(std::make_unique<State>()) { state_->coding = coding; }

ContentDecoder::~ContentDecoder() = default;

std::optional<std::size_t> ContentDecoder::decode(char* out, std::size_t capacity, const Pull& pull) {
  State& s = *state_;
  z_stream& z = s.stream;
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = static_cast<uInt>(capacity);
  while (z.avail_out > 0) {
    if (z.avail_in == 0) {
      const std::size_t got = pull(s.input.get(), kInputBytes);
      if (got == 0) break;
      z.next_in = reinterpret_cast<Bytef*>(s.input.get());
      z.avail_in = static_cast<uInt>(got);
    }
    if (!s.started) {
      s.started = true;
      if (!s.start()) return std::nullopt;
    } else if (s.ended) {
      // Data after the end: the next member of a gzip body; after a deflate body, nothing is read.
      if (s.coding == Coding::deflate) {
        z.avail_in = 0;
        continue;
      }
      if (inflateReset(&z) != Z_OK) return std::nullopt;
      s.ended = false;
    }
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      s.ended = true;
      continue;
    }
    // No progress without more input: taken at the top of the loop.
    if (result == Z_BUF_ERROR && z.avail_in == 0) continue;
    if (result != Z_OK) return std::nullopt;
  }
  return capacity - z.avail_out;
}

bool ContentDecoder::complete() const { return !state_->started || state_->ended; }

}  // namespace kestro
