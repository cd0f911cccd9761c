#pragma once
// What the delegate asks of a live realtime voice conversation: the narrow view its gestures,
// session hooks, presentation reconciler and menu commands read and drive. The realtime voice
// service's wiring makes one for each service it creates (installRealtimeFactory); until a
// factory is installed there is no service, and every hook answers as it does with none.

#include <functional>
#include <memory>
#include <string>

namespace kestro {

class RealtimeLink {
 public:
  enum class State { idle, connecting, live, failed };

  virtual ~RealtimeLink() = default;

  // ---- Published state
  // Connecting or live.
  virtual bool isRunning() const = 0;
  virtual State state() const = 0;
  virtual bool awaitingConfirmation() const = 0;
  virtual bool isModelSpeaking() const = 0;
  virtual bool delegateInFlight() const = 0;
  virtual bool hasQueuedDelegate() const = 0;
  virtual bool pttModeActive() const = 0;
  virtual bool pushToTalkEnabled() const = 0;
  virtual bool hasPreconnectTask() const = 0;
  virtual bool isPreconnected() const = 0;
  // The conversation's audio still runs (read after a wake from sleep).
  virtual bool audioEngineRunning() const = 0;

  // ---- Operations
  virtual void stop() = 0;
  virtual void confirmFromUI() = 0;
  virtual void denyFromUI() = 0;
  virtual bool stopWalkthroughNow(const std::string& reason) = 0;
  virtual void submitUserText(const std::string& text) = 0;
  virtual void interruptCurrentResponse() = 0;
  virtual void pttBegin() = 0;
  virtual void pttEnd() = 0;
  virtual void pttCancel() = 0;
  virtual void preconnect() = 0;
  virtual void warmConnection() = 0;
  virtual void cancelActiveDelegation(const std::string& reason) = 0;
  // Cancels and forgets the pending idle end of the conversation.
  virtual void cancelIdleWork() = 0;
  // The microphone-muted flag the conversation's audio path reads (under its own lock).
  virtual void setMicMuted(bool muted) = 0;
  // Has the model speak an application event; false when no conversation runs or it declines.
  virtual bool announceAppEvent(const std::string& /*text*/) { return false; }
  // The caption pacer's turn, which moves when the model begins a new spoken reply.
  virtual int pacerTurn() const { return 0; }
  virtual void setTypingMode(bool /*on*/) {}
};

// Makes a new realtime voice service, wired to the delegate.
using RealtimeFactory = std::function<std::unique_ptr<RealtimeLink>()>;

}  // namespace kestro
