#pragma once
// Recognises a spoken or typed request to put the floating display away ("hide the HUD", "go
// away"), with polite filler around it; the session ends such a request instead of sending it
// to the language model.

#include <string_view>

namespace kestro::HUDVoiceCommand {

bool isDismiss(std::string_view text);

}  // namespace kestro::HUDVoiceCommand
