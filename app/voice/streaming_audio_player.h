#pragma once
// Plays the MP3 audio of one spoken line. The line's bytes are gathered as they arrive; once the
// last byte is in, the whole line is decoded (off the main thread, straight to the output's
// format) into buffers of 4,096 frames that are queued at once, and `play` finishes when the
// output's processed frames have passed the last buffer: the line has been heard to its end.
//
// Each play owns its line: a new play first stops the previous line and waits until that
// line's play has let go of its stream, so nothing of an old line can reach a new one. A
// stopped line (stop(), or a newer play) finishes with `stopped`, whether it was still
// downloading, decoding or playing. A stream that fails, even after some chunks, plays nothing.
//
// Main thread only.

#include <QObject>
#include <QThreadPool>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/voice/completion.h"
#include "app/voice/speech_audio_stream.h"
#include "core/voice/speech_error.h"
#include "platform/audio_output.h"
#include "platform/mp3_decoder.h"

namespace kestro {

class StreamingAudioPlayer final : public QObject {
  Q_OBJECT
 public:
  static constexpr std::size_t framesPerBuffer = 4096;

  // Why a line could not be played, after the stream itself was fine.
  struct PlayerError {
    enum class Kind { openFailed, setClientFormatFailed, readFailed, outputFailed };
    Kind kind = Kind::openFailed;
    int status = 0;
    std::string detail;
    // "The MP3 stream could not be opened (status=-10)" and the like.
    std::string description() const;
  };

  struct PlayResult {
    enum class Kind { finished, stopped, failed };
    Kind kind = Kind::finished;
    std::optional<SpeechError> error;  // failed: the stream's own error, or a player error
  };

  using DecoderFactory = std::function<std::unique_ptr<platform::Mp3Decoder>()>;

  StreamingAudioPlayer(std::shared_ptr<platform::AudioOutput> output, DecoderFactory makeDecoder,
                       QObject* parent = nullptr);
  ~StreamingAudioPlayer() override;

  // Plays one line; `onFirstAudio` runs once, when its first buffer has been queued.
  QCoro::Task<PlayResult> play(std::unique_ptr<SpeechAudioStream> stream, std::function<void()> onFirstAudio = {});
  // Silences at once and ends the line in progress (its play finishes with `stopped`).
  void stop();
  // Drops anything left in the output; the output itself opens with the first line.
  void prepareOutput();
  // 0…1, clamped; applies at once.
  void setVolume(double volume);
  // A buffer of the line is still to be played, or the output is playing.
  bool hasAudibleOutput() const;
  // Buffers queued and not yet played.
  std::size_t inFlightBuffers() const;

 signals:
  // The audible state may have changed (emitted only when hasAudibleOutput() changed).
  void audibleOutputChanged();

 private:
  struct Line;
  void stopLine(const std::shared_ptr<Line>& line);
  void onProgress();
  void noteAudibleState();

  std::shared_ptr<platform::AudioOutput> output_;
  DecoderFactory makeDecoder_;
  QThreadPool decodeQueue_;  // "kestro.tts.decode": one line at a time
  platform::AudioOutput::ListenerId progressListener_ = 0;
  std::shared_ptr<Line> line_;
  std::uint64_t generation_ = 0;
  bool lastAudible_ = false;
  // A play still suspended when the player goes ends as stopped without touching it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestro
