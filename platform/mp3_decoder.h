#pragma once
// Decodes MP3 audio fed in pieces into PCM frames in a format of the caller's choosing (sample
// rate and channel count of an audio output; 32-bit float, interleaved), converting in the same
// pass. One stream at a time; open() starts a new one. Not thread-safe: one thread at a time.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_output.h"

namespace kestro::platform {

struct Mp3DecoderError {
  enum class Stage { open, format, read };
  Stage stage = Stage::open;
  int status = 0;       // the decoder library's code
  std::string message;  // its description
};

struct Mp3Read {
  std::vector<float> samples;            // whole frames; empty when nothing could be decoded now
  bool needsMoreInput = false;           // everything fed so far has been decoded
  std::optional<Mp3DecoderError> error;  // the stream could not be decoded
};

class Mp3Decoder {
 public:
  virtual ~Mp3Decoder() = default;
  // Starts a new stream that decodes into `target`.
  virtual std::optional<Mp3DecoderError> open(AudioFormat target) = 0;
  virtual std::optional<Mp3DecoderError> feed(std::string_view bytes) = 0;
  // Up to maxFrames frames of what has been fed.
  virtual Mp3Read read(std::size_t maxFrames) = 0;
  virtual void close() = 0;
};

// libmpg123's feed decoder.
std::unique_ptr<Mp3Decoder> makeMp3Decoder();

}  // namespace kestro::platform
