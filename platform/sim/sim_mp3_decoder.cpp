/*
 * Turns fed bytes into samples by plain arithmetic. feed() appends to a buffer that read() drains,
 * and both report an error unless the decoder is open. A read can stop partway through a byte, so
 * the position inside it is kept for the next call.
 */
#include "platform/sim/sim_mp3_decoder.h"

namespace kestro::platform {

std::optional<Mp3DecoderError> SimMp3Decoder::open(AudioFormat target) {
  ++opens_;
  // The scripted failure is used up here, so a retry succeeds; the attempt still counts in opens_.
  if (failOpen_) {
    const int status = *failOpen_;
    failOpen_.reset();
    return Mp3DecoderError{Mp3DecoderError::Stage::open, status, "scripted open failure"};
  }
  target_ = target;
  open_ = true;
  pending_.clear();
  frameInByte_ = 0;
  framesRead_ = 0;
  return std::nullopt;
}

std::optional<Mp3DecoderError> SimMp3Decoder::feed(std::string_view bytes) {
  if (!open_) return Mp3DecoderError{Mp3DecoderError::Stage::read, -1, "not open"};
  pending_.append(bytes);
  return std::nullopt;
}

Mp3Read SimMp3Decoder::read(std::size_t maxFrames) {
  Mp3Read out;
  if (!open_) {
    out.error = Mp3DecoderError{Mp3DecoderError::Stage::read, -1, "not open"};
    return out;
  }
  const auto channels = static_cast<std::size_t>(target_.channelCount);
  std::size_t consumed = 0;
  // With 64 frames per byte and two bytes pending, read(100) uses up the first byte, stops 36
  // frames into the second and leaves needsMoreInput false.
  while (out.samples.size() / channels < maxFrames && consumed < pending_.size()) {
    if (failReadAt_ && framesRead_ >= failReadAt_->first) {
      out.samples.clear();
      out.error = Mp3DecoderError{Mp3DecoderError::Stage::read, failReadAt_->second, "scripted read failure"};
      return out;
    }
    // Without the unsigned cast, bytes above 127 would turn negative where char is signed. Byte 0
    // gives -1, 128 gives 0 and 255 gives about 0.992.
    const float value = (static_cast<float>(static_cast<unsigned char>(pending_[consumed])) - 128.0f) / 128.0f;
    for (std::size_t c = 0; c < channels; ++c) out.samples.push_back(value);
    ++framesRead_;
    if (++frameInByte_ == framesPerByte_) {
      frameInByte_ = 0;
      ++consumed;
    }
  }
  pending_.erase(0, consumed);
  out.needsMoreInput = pending_.empty();
  return out;
}

void SimMp3Decoder::close() {
  open_ = false;
  pending_.clear();
}

}  // namespace kestro::platform
