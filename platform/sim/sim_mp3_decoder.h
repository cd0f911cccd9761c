#pragma once
// A stand-in MP3 decoder with a fixed, visible rule: every byte fed decodes to `framesPerByte`
// frames whose samples are (byte − 128) / 128 in every channel. Failures can be scripted.

#include "platform/mp3_decoder.h"

namespace kestro::platform {

class SimMp3Decoder final : public Mp3Decoder {
 public:
  explicit SimMp3Decoder(std::size_t framesPerByte = 64) : framesPerByte_(framesPerByte) {}

  std::optional<Mp3DecoderError> open(AudioFormat target) override;
  std::optional<Mp3DecoderError> feed(std::string_view bytes) override;
  Mp3Read read(std::size_t maxFrames) override;
  void close() override;

  // The next open() fails with this status.
  void failOpen(int status) { failOpen_ = status; }
  // read() fails with this status once this many frames have been read.
  void failReadAfter(std::size_t frames, int status) { failReadAt_ = {frames, status}; }

  bool isOpen() const { return open_; }
  int openCount() const { return opens_; }

 private:
  std::size_t framesPerByte_;
  AudioFormat target_;
  bool open_ = false;
  int opens_ = 0;
  std::string pending_;
  std::size_t frameInByte_ = 0;
  std::size_t framesRead_ = 0;
  std::optional<int> failOpen_;
  std::optional<std::pair<std::size_t, int>> failReadAt_;
};

}  // namespace kestro::platform
