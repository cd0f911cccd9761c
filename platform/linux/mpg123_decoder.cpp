/*
 * Turns MP3 bytes pushed in by the caller into interleaved float samples through one libmpg123
 * handle. A successful open() must come first; feed() then hands over bytes and read() pulls
 * frames until its buffer is full or the input runs dry. The handle doubles as the open flag:
 * while it is null, feed() and read() answer with a bad-handle error.
 */
#include "platform/linux/mpg123_decoder.h"

#include <mpg123.h>

#include <mutex>

namespace kestro::platform {

namespace {

Mp3DecoderError failure(Mp3DecoderError::Stage stage, int status) {
  const char* text = mpg123_plain_strerror(status);
  return {stage, status, text ? text : "unknown decoder error"};
}

}  // namespace

Mpg123Decoder::~Mpg123Decoder() { close(); }

std::optional<Mp3DecoderError> Mpg123Decoder::open(AudioFormat target) {
  // Reopening drops the old handle and any input still buffered in it.
  close();
  static std::once_flag initialised;
  std::call_once(initialised, [] { mpg123_init(); });
  if (target.sampleRate <= 0 || target.channelCount <= 0) return failure(Mp3DecoderError::Stage::format, MPG123_BAD_RATE);
  int status = MPG123_OK;
  handle_ = mpg123_new(nullptr, &status);
  if (!handle_) return failure(Mp3DecoderError::Stage::open, status);
  target_ = target;
  // libmpg123 writes mono or stereo only: 1 stays 1, 2 stays 2, and 6 decodes as 2 and is spread
  // out in read().
  decodedChannels_ = target.channelCount == 1 ? 1 : 2;
  mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Only the target format is allowed, so libmpg123 resamples and mixes to it while decoding.
  mpg123_format_none(handle_);
  status = mpg123_format(handle_, target.sampleRate, decodedChannels_ == 1 ? MPG123_MONO : MPG123_STEREO,
                         MPG123_ENC_FLOAT_32);
  if (status != MPG123_OK) {
    close();
    return failure(Mp3DecoderError::Stage::format, status);
  }
  status = mpg123_open_feed(handle_);
  if (status != MPG123_OK) {
    close();
    return failure(Mp3DecoderError::Stage::open, status);
  }
  return std::nullopt;
}

std::optional<Mp3DecoderError> Mpg123Decoder::feed(std::string_view bytes) {
  if (!handle_) return failure(Mp3DecoderError::Stage::read, MPG123_BAD_HANDLE);
  if (bytes.empty()) return std::nullopt;
  const int status = mpg123_feed(handle_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (status != MPG123_OK) return failure(Mp3DecoderError::Stage::read, status);
  return std::nullopt;
}

Mp3Read Mpg123Decoder::read(std::size_t maxFrames) {
  Mp3Read out;
  if (!handle_) {
    out.error = failure(Mp3DecoderError::Stage::read, MPG123_BAD_HANDLE);
    return out;
  }
  // For 1024 stereo frames this is 2048 floats, so capacity is 8192 bytes.
  std::vector<float> decoded(maxFrames * static_cast<std::size_t>(decodedChannels_));
  std::size_t filled = 0;  // bytes
  const std::size_t capacity = decoded.size() * sizeof(float);
  while (filled < capacity) {
    std::size_t done = 0;
    const int status =
        mpg123_read(handle_, reinterpret_cast<unsigned char*>(decoded.data()) + filled, capacity - filled, &done);
    // Counted before the status is looked at, because a call that ends in need-more can still have
    // delivered bytes.
    filled += done;
    // A new-format status only announces the stream's format, so decoding goes on.
    if (status == MPG123_OK || status == MPG123_NEW_FORMAT) continue;
    if (status == MPG123_NEED_MORE || status == MPG123_DONE) {
      out.needsMoreInput = true;
      break;
    }
    // MPG123_ERR is generic; the handle holds the actual code.
    out.error = failure(Mp3DecoderError::Stage::read, status == MPG123_ERR ? mpg123_errcode(handle_) : status);
    return out;
  }
  const std::size_t frames = filled / (sizeof(float) * static_cast<std::size_t>(decodedChannels_));
  const auto channels = static_cast<std::size_t>(target_.channelCount);
  if (channels == static_cast<std::size_t>(decodedChannels_)) {
    decoded.resize(frames * channels);
    out.samples = std::move(decoded);
    return out;
  }
  // More than two output channels: left and right alternate across them.
  out.samples.resize(frames * channels);
  // With five channels a frame (L, R) becomes L R L R L.
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t c = 0; c < channels; ++c) out.samples[f * channels + c] = decoded[f * 2 + c % 2];
  return out;
}

// Does nothing when already closed, so open(), its failure paths and the destructor can all call
// it.
void Mpg123Decoder::close() {
  if (!handle_) return;
  mpg123_close(handle_);
  mpg123_delete(handle_);
  handle_ = nullptr;
}

std::unique_ptr<Mp3Decoder> makeMp3Decoder() { return std::make_unique<Mpg123Decoder>(); }

}  // namespace kestro::platform
