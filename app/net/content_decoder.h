#pragma once
// Decodes a gzip- or deflate-encoded HTTP body as it is read, for HttpStream. The reader asks for
// decoded bytes a buffer at a time, and the decoder takes only as much of the encoded body as it
// needs to fill that buffer: whatever a body expands to, no more of it exists at once than the
// reader asked for, and every decoded byte is counted where the reader counts it.
//
// gzip: one member or several in a row (RFC 1952), a zlib stream accepted too. deflate: a zlib
// stream (RFC 1950), or the bare deflate data some servers send under that name.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace kestro {

class ContentDecoder {
 public:
  enum class Coding { gzip, deflate };

  // The coding a Content-Encoding value names ("gzip", "x-gzip", "deflate"; letter case and the
  // spaces around it aside); none for anything else (several codings, "br", "zstd", ...).
  static std::optional<Coding> codingOf(std::string_view contentEncoding);

  explicit ContentDecoder(Coding coding);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // Takes encoded bytes into `into` (at most `capacity`), answering how many; 0 when none are
  // there yet.
  using Pull = std::function<std::size_t(char* into, std::size_t capacity)>;

  // Decodes into `out`, at most `capacity` bytes, pulling encoded bytes as it needs them; answers
  // how many were written (0: nothing could be, for now), or none when the encoded data is
  // damaged.
  std::optional<std::size_t> decode(char* out, std::size_t capacity, const Pull& pull);

  // The encoded data taken so far ends where its coding's stream ends (an empty body too): a body
  // that ends while this is false was cut short.
  bool complete() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kestro
