#include "app/net/content_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace kestro {
namespace {

// `text` encoded with zlib's window bits (31: gzip, 15: zlib, -15: bare deflate).
std::string encoded(const std::string& text, int windowBits) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct Decoded {
  std::optional<std::string> text;  // none: damaged
  bool complete = false;
  std::size_t largestPiece = 0;
};

// Decodes `body` handed over `step` bytes at a time, into pieces of at most `capacity` bytes.
Decoded decode(ContentDecoder::Coding coding, const std::string& body, std::size_t step, std::size_t capacity) {
  ContentDecoder decoder(coding);
  std::size_t at = 0;
  const ContentDecoder::Pull pull = [&](char* into, std::size_t room) {
    const std::size_t n = std::min({step, room, body.size() - at});
    std::memcpy(into, body.data() + at, n);
    at += n;
    return n;
  };
  Decoded result;
  std::string text;
  std::string piece(capacity, '\0');
  for (;;) {
    const std::optional<std::size_t> written = decoder.decode(piece.data(), capacity, pull);
    if (!written) return result;
    if (*written == 0) break;
    result.largestPiece = std::max(result.largestPiece, *written);
    text.append(piece, 0, *written);
  }
  result.text = std::move(text);
  result.complete = decoder.complete();
  return result;
}

TEST(ContentDecoder, DecodesEachCodingAPieceAtATime) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " of the answer\n";
  const std::string gzip = encoded(text, 31);
  std::string damaged = gzip;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  damaged[damaged.size() / 2 + 1] = static_cast<char>(damaged[damaged.size() / 2 + 1] ^ 0x55);
  struct Case {
    const char* name;
    ContentDecoder::Coding coding;
    std::string body;
    std::optional<std::string> text;
    bool complete;
  };
  using Coding = ContentDecoder::Coding;
  const std::vector<Case> cases = {
      {"gzip", Coding::gzip, gzip, text, true},
      {"two gzip members", Coding::gzip, encoded("first, ", 31) + encoded("second", 31), "first, second", true},
      {"zlib under the name gzip", Coding::gzip, encoded(text, 15), text, true},
      {"deflate as a zlib stream", Coding::deflate, encoded(text, 15), text, true},
      {"bare deflate data", Coding::deflate, encoded(text, -15), text, true},
      {"an empty body", Coding::gzip, "", "", true},
      {"cut short", Coding::gzip, gzip.substr(0, gzip.size() / 2), std::nullopt, false},
      {"damaged", Coding::gzip, damaged, std::nullopt, false},
  };
  for (const Case& c : cases) {
    for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      const Decoded got = decode(c.coding, c.body, step, 4096);
      EXPECT_LE(got.largestPiece, 4096u) << c.name;
      if (std::string(c.name) == "cut short") {
        ASSERT_TRUE(got.text) << c.name;
        EXPECT_TRUE(text.starts_with(*got.text)) << c.name;
        EXPECT_FALSE(got.complete) << c.name << ", in steps of " << step;
        continue;
      }
      EXPECT_EQ(got.text, c.text) << c.name << ", in steps of " << step;
      if (c.text) EXPECT_EQ(got.complete, c.complete) << c.name << ", in steps of " << step;
    }
  }
}

TEST(ContentDecoder, NamesOnlyTheCodingsItReads) {
  using Coding = ContentDecoder::Coding;
  EXPECT_EQ(ContentDecoder::codingOf(" GZip "), Coding::gzip);
  EXPECT_EQ(ContentDecoder::codingOf("x-gzip"), Coding::gzip);
  EXPECT_EQ(ContentDecoder::codingOf("Deflate"), Coding::deflate);
  for (const char* other : {"br", "zstd", "gzip, gzip", "compress", ""}) {
    EXPECT_FALSE(ContentDecoder::codingOf(other)) << other;
  }
}

}  // namespace
}  // namespace kestro
