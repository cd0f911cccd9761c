#pragma once
// A listen-only tap on the keyboard for the wake gestures: key presses and modifier changes
// anywhere on the desktop, without taking them from the application they were meant for.
//
// Events arrive on the main thread, each with the modifier flags as they stand after it: a
// modifier key pressed or released is a `flagsChanged` event carrying its key code, any other
// key pressed a `keyDown`. Modifier keys get the wake monitor's codes (core/settings
// tap_wake_key.h): Alt_L 58; Alt_R and AltGr 61; Control_L 59, Control_R 62; Shift_L 56,
// Shift_R 60; Super_L 55, Super_R 54. Option is in the flags while any Option key is down,
// Control while any Control key is, and so on; Super is Command.
//
// A tap can be made only when the process may watch the keyboard ("trusted"): an X11 session
// with the RECORD extension. Elsewhere every call answers untrusted, with the reason.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestro::platform {

enum KeyFlag : std::uint32_t {
  ShiftKeyFlag = 0x20000,
  ControlKeyFlag = 0x40000,
  OptionKeyFlag = 0x80000,
  CommandKeyFlag = 0x100000,
};

namespace KeyTapCode {
inline constexpr std::uint16_t leftShift = 56;
inline constexpr std::uint16_t rightShift = 60;
inline constexpr std::uint16_t leftCommand = 55;
inline constexpr std::uint16_t rightCommand = 54;
// Any key that is not one of the modifiers above.
inline constexpr std::uint16_t other = 0xFFFF;
}  // namespace KeyTapCode

struct KeyTapEvent {
  enum class Type { keyDown, flagsChanged };
  Type type = Type::keyDown;
  std::uint16_t keyCode = KeyTapCode::other;
  std::uint32_t flags = 0;  // KeyFlag bits after the event
  friend bool operator==(const KeyTapEvent&, const KeyTapEvent&) = default;
};

// One installed tap. Destroying it removes it; no event is delivered after that.
class KeyTap {
 public:
  virtual ~KeyTap() = default;
  // False once the tap stopped working for good (its connection to the window system broke):
  // it must be replaced.
  virtual bool isValid() const = 0;
  // A disabled tap delivers nothing until enabled again.
  virtual bool isEnabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
};

class KeyTapService {
 public:
  using Handler = std::function<void(const KeyTapEvent&)>;

  virtual ~KeyTapService() = default;
  // Whether taps can be made in this session.
  virtual bool isTrusted() const = 0;
  // Why not, when untrusted: "Listening to the keyboard isn't available: …".
  virtual std::optional<std::string> untrustedReason() const = 0;
  // A new tap delivering to `handler` on the main thread; none when untrusted or when it could
  // not be made.
  virtual std::unique_ptr<KeyTap> createTap(Handler handler) = 0;
  // The modifiers held down right now, as KeyFlag bits, read from the keyboard itself.
  virtual std::uint32_t currentModifierFlags() const = 0;
  // How many modifier changes the keyboard went through since the service was made, as the
  // window system counts them, apart from any tap (a tap that stopped delivering leaves it
  // running on), in wrapping 32-bit arithmetic. The wake monitor compares it with what reached it.
  virtual std::uint32_t flagsChangedCounter() const = 0;
};

// The desktop's: XRecord on an X11 session.
std::unique_ptr<KeyTapService> makeSystemKeyTapService();

}  // namespace kestro::platform
