/*
 * Merges two optional sources into one DisplayState. The constructor forwards the bus's four
 * signals unchanged and translates the screen saver's end and start into displays waking and
 * sleeping. isDark() asks one source at a time, the bus whenever it exists.
 */
#include "platform/linux/system_display_state.h"

#include "platform/linux/x11_screen_saver.h"

namespace kestro::platform {

SystemDisplayState::SystemDisplayState(std::unique_ptr<DisplayState> bus, std::unique_ptr<X11ScreenSaver> screenSaver)
    : bus_(std::move(bus)), screenSaver_(std::move(screenSaver)) {
  if (bus_) {
    connect(bus_.get(), &DisplayState::didWake, this, &DisplayState::didWake);
    connect(bus_.get(), &DisplayState::screensDidWake, this, &DisplayState::screensDidWake);
    connect(bus_.get(), &DisplayState::screenUnlocked, this, &DisplayState::screenUnlocked);
    connect(bus_.get(), &DisplayState::screensDidSleep, this, &DisplayState::screensDidSleep);
  }
  if (screenSaver_) {
    // The saver feeds the two display signals alone; didWake and screenUnlocked come from the bus.
    connect(screenSaver_.get(), &X11ScreenSaver::saverEnded, this, &DisplayState::screensDidWake);
    connect(screenSaver_.get(), &X11ScreenSaver::saverStarted, this, &DisplayState::screensDidSleep);
  }
}

// Defaulted here because the header merely forward-declares X11ScreenSaver, and unique_ptr needs
// the complete type to delete it.
SystemDisplayState::~SystemDisplayState() = default;

bool SystemDisplayState::isDark() const {
  // The bus's state reads the whole darkness, the X server's blanking included; without it the
  // X server alone can tell.
  if (bus_) return bus_->isDark();
  // With neither part present the answer is false.
  return screenSaver_ && screenSaver_->isBlanked();
}

}  // namespace kestro::platform
