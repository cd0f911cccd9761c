#pragma once
// A tool that needs a permission the user has not granted: the sentence for the model and the
// user, and the outcome code for the receipt ("accessibility_not_granted",
// "screen_recording_not_granted"). Every agent loop asks its permission pre-flight for one before
// a screen or accessibility tool runs.

#include <string>

namespace kestro {

struct PermissionRefusal {
  std::string message;
  std::string outcome;
  friend bool operator==(const PermissionRefusal&, const PermissionRefusal&) = default;
};

}  // namespace kestro
