/*
 * Forwards the delegate's calls to the realtime voice service it owns, so that callers holding the
 * narrow link need not know the service's type. Queries and operations go straight to the service
 * on the caller's thread, with no state kept here beyond the owning pointer. Two calls do more
 * than forward: the service's phase is translated into the link's own state, and a static lookup
 * leads from a link back to its service. The pointer is dereferenced without a check, so a link
 * must be built around a real service.
 */
#include "app/shell/realtime_service_link.h"

#include "app/realtime/realtime_voice_service.h"

namespace kestro {

RealtimeServiceLink::RealtimeServiceLink(std::unique_ptr<RealtimeVoiceService> service) : service_(std::move(service)) {}
// Defined here, where the service's type is complete: the header only declares it, and the owning
// pointer needs the full type to delete it.
RealtimeServiceLink::~RealtimeServiceLink() = default;

// Null both for a null link and for a link of another kind, so callers must test the result before
// using it.
RealtimeVoiceService* RealtimeServiceLink::serviceOf(RealtimeLink* link) {
  auto* own = dynamic_cast<RealtimeServiceLink*>(link);
  return own ? own->service_.get() : nullptr;
}

bool RealtimeServiceLink::isRunning() const { return service_->isRunning(); }

RealtimeLink::State RealtimeServiceLink::state() const {
  switch (service_->phase()) {
    case RealtimeVoiceService::Phase::idle: return State::idle;
    case RealtimeVoiceService::Phase::connecting: return State::connecting;
    case RealtimeVoiceService::Phase::live: return State::live;
    case RealtimeVoiceService::Phase::failed: return State::failed;
  }
  // Reached only by a value outside the four phases. Without a default case, a compiler that warns
  // about unhandled enumerators can point out a phase added later.
  return State::idle;
}

bool RealtimeServiceLink::awaitingConfirmation() const { return service_->awaitingConfirmation(); }
bool RealtimeServiceLink::isModelSpeaking() const { return service_->isModelSpeaking(); }
bool RealtimeServiceLink::delegateInFlight() const { return service_->delegateInFlight(); }
bool RealtimeServiceLink::hasQueuedDelegate() const { return service_->hasQueuedDelegate(); }
bool RealtimeServiceLink::pttModeActive() const { return service_->pttModeActive(); }
bool RealtimeServiceLink::hasPreconnectTask() const { return service_->hasPreconnectTask(); }
bool RealtimeServiceLink::isPreconnected() const { return service_->isPreconnected(); }
bool RealtimeServiceLink::audioEngineRunning() const { return service_->audioEngineRunning(); }

void RealtimeServiceLink::stop() { service_->stop(); }
void RealtimeServiceLink::confirmFromUI() { service_->confirmFromUI(); }
void RealtimeServiceLink::denyFromUI() { service_->denyFromUI(); }
bool RealtimeServiceLink::stopWalkthroughNow(const std::string& reason) { return service_->stopWalkthroughNow(reason); }
void RealtimeServiceLink::submitUserText(const std::string& text) { service_->submitUserText(text); }
void RealtimeServiceLink::interruptCurrentResponse() { service_->interruptCurrentResponse(); }
void RealtimeServiceLink::pttBegin() { service_->pttBegin(); }
void RealtimeServiceLink::pttEnd() { service_->pttEnd(); }
void RealtimeServiceLink::pttCancel() { service_->pttCancel(); }
void RealtimeServiceLink::preconnect() { service_->preconnect(); }
void RealtimeServiceLink::warmConnection() { service_->warmConnection(); }
void RealtimeServiceLink::cancelActiveDelegation(const std::string& reason) { service_->cancelActiveDelegation(reason); }
// The one operation whose name differs: keeping the service alive is what drops its pending idle
// end.
void RealtimeServiceLink::cancelIdleWork() { service_->keepAlive(); }
void RealtimeServiceLink::setMicMuted(bool muted) { service_->setMicMuted(muted); }
bool RealtimeServiceLink::announceAppEvent(const std::string& text) { return service_->announceAppEvent(text); }
int RealtimeServiceLink::pacerTurn() const { return service_->pacerTurn(); }
void RealtimeServiceLink::setTypingMode(bool on) { service_->setTypingMode(on); }

}  // namespace kestro
