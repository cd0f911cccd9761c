#pragma once
// The notch display's view of the narrator: whether the assistant's voice is speaking now.

#include "app/hud/hud_session.h"
#include "app/voice/response_narrator.h"

namespace kestro {

class ResponseHudNarrator final : public HudNarrator {
  Q_OBJECT
 public:
  explicit ResponseHudNarrator(ResponseNarrator& narrator, QObject* parent = nullptr)
      : HudNarrator(parent), narrator_(narrator) {
    connect(&narrator_, &ResponseNarrator::isSpeakingChanged, this, &HudNarrator::isSpeakingChanged);
  }
  bool isSpeaking() const override { return narrator_.isSpeaking(); }

 private:
  ResponseNarrator& narrator_;
};

}  // namespace kestro
