#pragma once
// The five things Kestro needs from the desktop to work fully, and where each stands. Every list
// of permissions follows the order of kAllPermissionKinds.

#include <array>
#include <optional>
#include <string_view>

namespace kestro {

// Raw values are the case names.
enum class PermissionKind { microphone, speech, accessibility, screenRecording, location };

inline constexpr std::array<PermissionKind, 5> kAllPermissionKinds{
    PermissionKind::microphone, PermissionKind::speech, PermissionKind::accessibility, PermissionKind::screenRecording,
    PermissionKind::location};

// notDetermined: never asked (for accessibility: Kestro never fired its request); denied: asked
// and still missing, or missing for good in this session; unavailable: this computer cannot give
// it at all (location where there is no location service), so there is nothing to ask or fix.
enum class PermissionState { notDetermined, denied, granted, unavailable };

std::string_view rawValue(PermissionKind kind);
// Exact match of a raw value; any other text names no kind.
std::optional<PermissionKind> permissionKindFromRaw(std::string_view raw);

}  // namespace kestro
