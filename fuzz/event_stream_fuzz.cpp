// Both model event streams: reading a body in one piece, byte by byte or in chunks cut where the
// input says gives the same text deltas and the same reply or error.
#include <nlohmann/json.hpp>

#include <vector>

#include "core/llm/anthropic_stream_assembler.h"
#include "core/llm/managed_chat_reply.h"
#include "fuzz/fuzz_support.h"

namespace {

template <typename Reader, typename Result>
struct Run {
  std::vector<std::string> deltas;
  std::optional<Result> result;
  std::string joined() const {
    std::string all;
    for (const auto& d : deltas) all += d;
    return all;
  }
};

template <typename Reader, typename Result>
Run<Reader, Result> read(std::string_view body, std::size_t chunk) {
  Run<Reader, Result> run;
  Reader reader;
  kestro::TextDeltaCallback onDelta = [&](std::string_view fragment) { run.deltas.emplace_back(fragment); };
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    if (auto stop = reader.feed(body.substr(at, chunk), onDelta)) {
      run.result = Result(*stop);
      return run;
    }
  }
  run.result = Result(reader.finish(onDelta));
  return run;
}

template <typename Reader, typename Result>
void checkChunkingDoesNotMatter(std::string_view body, std::size_t cut) {
  const auto whole = read<Reader, Result>(body, body.size() + 1);
  for (std::size_t chunk : {std::size_t{1}, cut}) {
    const auto pieces = read<Reader, Result>(body, chunk);
    // Fragments may be cut differently; their text and the outcome may not.
    KESTRO_FUZZ_CHECK(pieces.joined() == whole.joined());
    KESTRO_FUZZ_CHECK(pieces.result.has_value() && whole.result.has_value());
    KESTRO_FUZZ_CHECK(pieces.result->ok() == whole.result->ok());
    if (whole.result->ok()) KESTRO_FUZZ_CHECK(pieces.result->value() == whole.result->value());
    else KESTRO_FUZZ_CHECK(pieces.result->error() == whole.result->error());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut = 1 + data[0] % 64;
  const std::string_view body = kestro::fuzz::text(data + 1, size - 1);
  checkChunkingDoesNotMatter<kestro::AnthropicSSEReader, kestro::LLMResult<nlohmann::json>>(body, cut);
  checkChunkingDoesNotMatter<kestro::ManagedSSEReader, kestro::LLMResult<kestro::LLMReply>>(body, cut);
  return 0;
}
