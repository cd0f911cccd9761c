#include "core/settings/tap_wake_key.h"

namespace kestro {

std::optional<TapWakeKey> tapWakeKeyFromRaw(std::string_view raw) {
  for (TapWakeKey key : kAllTapWakeKeys)
    if (rawValue(key) == raw) return key;
  return std::nullopt;
}

std::string_view rawValue(TapWakeKey key) {
  switch (key) {
    case TapWakeKey::eitherOption: return "eitherOption";
    case TapWakeKey::rightOption: return "rightOption";
    case TapWakeKey::leftOption: return "leftOption";
    case TapWakeKey::control: return "control";
  }
  return "eitherOption";
}

}  // namespace kestro
