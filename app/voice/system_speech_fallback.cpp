/*
 * Speaks one line at a time and suspends its caller until the voice reports the line's end.
 * Speaking stores a waiter under a new utterance id; the voice's events are handed over to the
 * main thread, where the matching waiter is taken out and completed. The mutex guards the settings
 * alone, since the waiters belong to the main thread.
 */
#include "app/voice/system_speech_fallback.h"

#include <QLocale>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "core/voice/system_voice_rate.h"

namespace kestro {

SystemSpeechFallback::SystemSpeechFallback(std::unique_ptr<platform::SystemVoice> voice,
                                           std::function<std::string()> preferredLanguage, QObject* parent)
    : QObject(parent), voice_(std::move(voice)), preferredLanguage_(std::move(preferredLanguage)) {
  // Events come on the synthesizer's threads; callers are released here, on the main thread.
  QPointer<SystemSpeechFallback> self(this);
  voice_->setEventHandler([self](const platform::SystemVoiceEvent& event) {
    QMetaObject::invokeMethod(self.data(), [self, event] {
      if (self) self->onEvent(event);
    }, Qt::QueuedConnection);
  });
}

SystemSpeechFallback::~SystemSpeechFallback() { voice_->setEventHandler(nullptr); }

void SystemSpeechFallback::setSpeed(double speed) {
  std::lock_guard lock(stateLock_);
  // NaN would slip through std::clamp, so it becomes the normal speed.
  speed_ = std::isnan(speed) ? 1.0 : std::clamp(speed, 0.8, 1.3);
}

void SystemSpeechFallback::setVolume(double volume) {
  std::lock_guard lock(stateLock_);
  volume_ = std::isnan(volume) ? 1.0 : std::clamp(volume, 0.0, 1.0);
}

double SystemSpeechFallback::speed() const {
  std::lock_guard lock(stateLock_);
  return speed_;
}

double SystemSpeechFallback::volume() const {
  std::lock_guard lock(stateLock_);
  return volume_;
}

std::string SystemSpeechFallback::systemPreferredLanguage() {
  const QStringList languages = QLocale::system().uiLanguages();
  return languages.isEmpty() ? std::string() : languages.first().toStdString();
}

QCoro::Task<SpeakOutcome> SystemSpeechFallback::speak(std::string text) {
  stop();
  platform::SystemUtterance utterance;
  utterance.id = ++nextUtterance_;
  utterance.text = std::move(text);
  {
    // Speed and volume are read under one lock, which is released before the language callback and
    // the voice are called.
    std::lock_guard lock(stateLock_);
    utterance.wordsPerMinute = SystemVoiceRate::wordsPerMinute(SystemVoiceRate::rate(speed_));
    utterance.volume = volume_;
  }
  utterance.language = preferredLanguage_ ? preferredLanguage_() : std::string();
  Completion<SpeakOutcome> done;
  // Registered before the voice starts, so the line's end finds a waiter. The stored copy and
  // `done` share one result: completing the copy resumes the caller.
  waiters_[utterance.id] = done;
  voice_->speak(std::move(utterance));
  SpeakOutcome outcome = co_await done;
  co_return outcome;
}

void SystemSpeechFallback::stop() {
  voice_->stopSpeaking();
  std::map<std::uint64_t, Completion<SpeakOutcome>> released;
  // Emptied before anyone is released: a caller that speaks again when it resumes adds to
  // waiters_, not to the map being walked here.
  released.swap(waiters_);
  for (auto& [id, waiter] : released) waiter.complete(SpeakOutcome::cancelled());
}

void SystemSpeechFallback::onEvent(const platform::SystemVoiceEvent& event) {
  using Kind = platform::SystemVoiceEvent::Kind;
  if (event.kind == Kind::started) return;
  auto it = waiters_.find(event.utteranceId);
  if (it == waiters_.end()) return;  // an earlier line's late word
  Completion<SpeakOutcome> waiter = it->second;
  // Erased before completing, so a second end event for this id finds nothing.
  waiters_.erase(it);
  switch (event.kind) {
    case Kind::finished: waiter.complete(SpeakOutcome::spoken()); break;
    case Kind::cancelled: waiter.complete(SpeakOutcome::cancelled()); break;
    case Kind::failed: waiter.complete(SpeakOutcome::failed(SpeechError::systemVoice(event.message))); break;
    case Kind::started: break;
  }
}

}  // namespace kestro
