#pragma once
// The delegate's view of a live realtime voice conversation, over the real service. The
// delegate owns it; the service inside lives exactly as long.

#include <memory>

#include "app/shell/realtime_link.h"

namespace kestro {

class RealtimeVoiceService;

class RealtimeServiceLink final : public RealtimeLink {
 public:
  explicit RealtimeServiceLink(std::unique_ptr<RealtimeVoiceService> service);
  ~RealtimeServiceLink() override;

  RealtimeVoiceService& service() const { return *service_; }
  // The service behind a link, when the link is this kind.
  static RealtimeVoiceService* serviceOf(RealtimeLink* link);

  bool isRunning() const override;
  State state() const override;
  bool awaitingConfirmation() const override;
  bool isModelSpeaking() const override;
  bool delegateInFlight() const override;
  bool hasQueuedDelegate() const override;
  bool pttModeActive() const override;
  bool pushToTalkEnabled() const override { return true; }
  bool hasPreconnectTask() const override;
  bool isPreconnected() const override;
  bool audioEngineRunning() const override;

  void stop() override;
  void confirmFromUI() override;
  void denyFromUI() override;
  bool stopWalkthroughNow(const std::string& reason) override;
  void submitUserText(const std::string& text) override;
  void interruptCurrentResponse() override;
  void pttBegin() override;
  void pttEnd() override;
  void pttCancel() override;
  void preconnect() override;
  void warmConnection() override;
  void cancelActiveDelegation(const std::string& reason) override;
  void cancelIdleWork() override;
  void setMicMuted(bool muted) override;
  bool announceAppEvent(const std::string& text) override;
  int pacerTurn() const override;
  void setTypingMode(bool on) override;

 private:
  std::unique_ptr<RealtimeVoiceService> service_;
};

}  // namespace kestro
