/*
 * Turns a permission kind into its raw text and back; the way back searches with rawValue itself,
 * so each text is spelled in one place.
 */
#include "core/onboarding/permission_kind.h"

namespace kestro {

std::string_view rawValue(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone: return "microphone";
    case PermissionKind::speech: return "speech";
    case PermissionKind::accessibility: return "accessibility";
    case PermissionKind::screenRecording: return "screenRecording";
    case PermissionKind::location: return "location";
  }
  return "microphone";
}

// A new kind must also join kAllPermissionKinds, or its text reads back as none.
std::optional<PermissionKind> permissionKindFromRaw(std::string_view raw) {
  for (PermissionKind kind : kAllPermissionKinds)
    if (rawValue(kind) == raw) return kind;
  return std::nullopt;
}

}  // namespace kestro
