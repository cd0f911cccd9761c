/*
 * Plays one line at a time: play() ends the line before it, gathers the whole MP3, decodes it on a
 * single worker, queues every buffer and then waits. The wait ends through the line's drained
 * completion, given true by onProgress() when the last buffer has been played, or false by
 * stopLine(). Progress reports are passed to the main thread, so the line's bookkeeping needs no
 * lock; the decode stop flag is atomic because the worker reads it. After a wait, play() checks
 * alive_ and the stopped flag before it goes on.
 */
#include "app/voice/streaming_audio_player.h"

#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>

namespace kestro {

// State of one play, shared by its coroutine and line_. line_ still points here after the play has
// ended, until the next one replaces it.
struct StreamingAudioPlayer::Line {
  std::uint64_t generation = 0;
  bool stopped = false;
  // Not owned: the stream belongs to the running play, which clears this once it has stopped
  // reading.
  SpeechAudioStream* stream = nullptr;  // while its bytes are being received
  std::string bytes;                    // this line's MP3, from the first byte
  // The decoding job holds its own reference, so the flag does not depend on the line's lifetime.
  std::shared_ptr<std::atomic<bool>> decodeStop = std::make_shared<std::atomic<bool>>(false);
  std::deque<std::uint64_t> bufferEnds;  // output positions of the buffers still to be played
  Completion<bool> drained;              // true: played to the end; false: stopped
  Completion<bool> released;             // its play has ended and let go of the stream
};

namespace {

struct DecodedLine {
  std::vector<std::vector<float>> buffers;
  std::optional<StreamingAudioPlayer::PlayerError> error;
};

using PlayerError = StreamingAudioPlayer::PlayerError;

// Runs on the worker and gives all or nothing on failure: a read error discards the buffers
// decoded so far. A stop request is noticed between two reads and leaves a partial result without
// an error, which play() drops because it checks the stopped flag first.
DecodedLine decodeLine(platform::Mp3Decoder& decoder, const std::string& bytes, platform::AudioFormat format,
                       const std::atomic<bool>& stop) {
  DecodedLine out;
  if (auto error = decoder.open(format)) {
    const auto kind = error->stage == platform::Mp3DecoderError::Stage::format ? PlayerError::Kind::setClientFormatFailed
                                                                             : PlayerError::Kind::openFailed;
    out.error = PlayerError{kind, error->status, error->message};
    return out;
  }
  if (auto error = decoder.feed(bytes)) {
    out.error = PlayerError{PlayerError::Kind::readFailed, error->status, error->message};
    return out;
  }
  while (!stop) {
    platform::Mp3Read read = decoder.read(StreamingAudioPlayer::framesPerBuffer);
    if (read.error) {
      out.buffers.clear();
      out.error = PlayerError{PlayerError::Kind::readFailed, read.error->status, read.error->message};
      break;
    }
    // A read can bring samples and ask for more input at once, so the samples are kept before the
    // loop is left.
    if (!read.samples.empty()) out.buffers.push_back(std::move(read.samples));
    // All the bytes were fed beforehand, so a request for more means the end of the line.
    if (read.needsMoreInput) break;
  }
  decoder.close();
  return out;
}

}  // namespace

std::string StreamingAudioPlayer::PlayerError::description() const {
  const std::string code = " (status=" + std::to_string(status) + ")";
  switch (kind) {
    case Kind::openFailed: return "The MP3 stream could not be opened" + code;
    case Kind::setClientFormatFailed: return "The MP3 stream could not be decoded to the output format" + code;
    case Kind::readFailed: return "The MP3 stream could not be decoded" + code;
    case Kind::outputFailed: return "The audio output could not start: " + detail;
  }
  return detail;
}

StreamingAudioPlayer::StreamingAudioPlayer(std::shared_ptr<platform::AudioOutput> output, DecoderFactory makeDecoder,
                                           QObject* parent)
    : QObject(parent), output_(std::move(output)), makeDecoder_(std::move(makeDecoder)) {
  decodeQueue_.setMaxThreadCount(1);
  decodeQueue_.setObjectName(QStringLiteral("kestro.tts.decode"));
  // The output reports on its own thread; the bookkeeping happens here, on the main thread.
  QPointer<StreamingAudioPlayer> self(this);
  progressListener_ = output_->addProgressListener([self] {
    QMetaObject::invokeMethod(self.data(), [self] {
      if (self) self->onProgress();
    }, Qt::QueuedConnection);
  });
}

// A play suspended at this moment sees alive_ turn false when it resumes and returns without
// touching the player. The stop flag is set before the wait so that the worker can leave its loop
// early instead of decoding the whole line.
StreamingAudioPlayer::~StreamingAudioPlayer() {
  *alive_ = false;
  output_->remove(progressListener_);
  if (line_) line_->decodeStop->store(true);
  decodeQueue_.waitForDone();
}

QCoro::Task<StreamingAudioPlayer::PlayResult> StreamingAudioPlayer::play(std::unique_ptr<SpeechAudioStream> stream,
                                                                        std::function<void()> onFirstAudio) {
  // A copy in the coroutine's own frame can still be read after the player is gone.
  const std::shared_ptr<bool> alive = alive_;
  const PlayResult stopped{PlayResult::Kind::stopped, std::nullopt};
  // The previous line ends first, and its play lets go of its stream before this line begins.
  if (std::shared_ptr<Line> previous = line_) {
    stopLine(previous);
    Completion<bool> released = previous->released;
    // If the previous play ended long ago, this completion is already set and the new line goes
    // on.
    co_await released;
    if (!*alive) co_return stopped;
  }
  auto line = std::make_shared<Line>();
  line->generation = ++generation_;
  line_ = line;
  // Every way out of this play releases the line for the next one.
  struct Release {
    std::shared_ptr<Line> line;
    ~Release() { line->released.complete(true); }
  } release{line};

  if (!output_->isRunning()) {
    if (auto error = output_->start()) {
      co_return PlayResult{PlayResult::Kind::failed,
                           SpeechError::player(PlayerError{PlayerError::Kind::outputFailed, 0, error->message}.description())};
    }
  }

  // From here stopLine() can reach the stream and cancel it, which ends a suspended next() at
  // once.
  line->stream = stream.get();
  while (!line->stopped) {
    std::optional<std::string> chunk = co_await stream->next();
    if (!*alive) co_return stopped;
    if (!chunk) break;
    // A stop may have come during the wait; a chunk that arrives after it is dropped.
    if (!line->stopped) line->bytes += *chunk;
  }
  line->stream = nullptr;
  // Checked ahead of the stream's error, so that a stopped line is reported as stopped and not as
  // failed.
  if (line->stopped) co_return stopped;
  if (std::optional<SpeechError> error = stream->error()) co_return PlayResult{PlayResult::Kind::failed, *error};

  // Decoding starts once the last byte has arrived.
  std::shared_ptr<platform::Mp3Decoder> decoder = makeDecoder_();
  const platform::AudioFormat format = output_->format();
  std::shared_ptr<std::atomic<bool>> decodeStop = line->decodeStop;
  std::string bytes = std::move(line->bytes);
  QFuture<DecodedLine> decoding = QtConcurrent::run(&decodeQueue_, [decoder, bytes = std::move(bytes), format, decodeStop] {
    return decodeLine(*decoder, bytes, format, *decodeStop);
  });
  DecodedLine decoded = co_await decoding;
  // A stop during decoding ends here, before anything is queued on the output.
  if (!*alive || line->stopped) co_return stopped;
  if (decoded.error) co_return PlayResult{PlayResult::Kind::failed, SpeechError::player(decoded.error->description())};
  if (decoded.buffers.empty()) {
    // Nothing decodable arrived (an empty body included).
    co_return PlayResult{PlayResult::Kind::failed,
                         SpeechError::player(PlayerError{PlayerError::Kind::openFailed, 0, {}}.description())};
  }

  // Each position returned by the output marks the end of its buffer, and onProgress() compares
  // these with the frames processed.
  for (std::vector<float>& buffer : decoded.buffers) line->bufferEnds.push_back(output_->enqueue(std::move(buffer)));
  noteAudibleState();
  if (onFirstAudio) onFirstAudio();
  onProgress();  // a very short line may already have played
  Completion<bool> drained = line->drained;
  // Only the coroutine's own data is used after this wait, so no alive_ check follows.
  const bool played = co_await drained;
  co_return PlayResult{played ? PlayResult::Kind::finished : PlayResult::Kind::stopped, std::nullopt};
}

// The output is flushed on each call, even with no line or a stopped one; the rest happens once
// per line. The stopped flag is set before the stream is cancelled, so that play() finds it set if
// the cancellation resumes it.
void StreamingAudioPlayer::stopLine(const std::shared_ptr<Line>& line) {
  output_->flush();
  if (line && !line->stopped) {
    line->stopped = true;
    line->decodeStop->store(true);
    if (line->stream) line->stream->cancel();
    line->bufferEnds.clear();
    line->drained.complete(false);
  }
  noteAudibleState();
}

void StreamingAudioPlayer::stop() { stopLine(line_); }

void StreamingAudioPlayer::prepareOutput() { output_->flush(); }

void StreamingAudioPlayer::setVolume(double volume) { output_->setVolume(std::clamp(volume, 0.0, 1.0)); }

std::size_t StreamingAudioPlayer::inFlightBuffers() const { return line_ ? line_->bufferEnds.size() : 0; }

bool StreamingAudioPlayer::hasAudibleOutput() const { return inFlightBuffers() > 0 || output_->isPlaying(); }

// Drops the buffers the output has passed: with ends at 100, 200 and 300 and 200 frames processed,
// one remains in flight. The line is complete when the last one goes. With no buffers waiting,
// nothing is completed, so reports that come during download or decoding cannot end a line.
void StreamingAudioPlayer::onProgress() {
  if (line_ && !line_->bufferEnds.empty()) {
    const std::uint64_t processed = output_->processedFrames();
    while (!line_->bufferEnds.empty() && line_->bufferEnds.front() <= processed) line_->bufferEnds.pop_front();
    if (line_->bufferEnds.empty() && !line_->stopped) line_->drained.complete(true);
  }
  noteAudibleState();
}

void StreamingAudioPlayer::noteAudibleState() {
  const bool audible = hasAudibleOutput();
  if (audible == lastAudible_) return;
  // Stored before the signal is sent, so a slot that calls back into the player does not cause the
  // same change to be announced twice.
  lastAudible_ = audible;
  emit audibleOutputChanged();
}

}  // namespace kestro
