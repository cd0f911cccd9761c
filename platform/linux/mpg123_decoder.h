#pragma once
// MP3 decoding through libmpg123's feed API: bytes are fed as they are, frames come out as
// 32-bit floats at the target rate (libmpg123's own resampler) and channel count.

#include "platform/mp3_decoder.h"

typedef struct mpg123_handle_struct mpg123_handle;

namespace kestro::platform {

class Mpg123Decoder final : public Mp3Decoder {
 public:
  Mpg123Decoder() = default;
  ~Mpg123Decoder() override;
  Mpg123Decoder(const Mpg123Decoder&) = delete;
  Mpg123Decoder& operator=(const Mpg123Decoder&) = delete;

  std::optional<Mp3DecoderError> open(AudioFormat target) override;
  std::optional<Mp3DecoderError> feed(std::string_view bytes) override;
  Mp3Read read(std::size_t maxFrames) override;
  void close() override;

 private:
  mpg123_handle* handle_ = nullptr;
  AudioFormat target_;
  int decodedChannels_ = 0;  // 1 or 2: what libmpg123 writes
};

}  // namespace kestro::platform
