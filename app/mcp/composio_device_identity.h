#pragma once
// The pseudonymous user id under which the connected-app service keeps this device's connected
// accounts: "kestro-" and a random lower-case UUID, made on first need and kept in the
// preference "Kestro.composioDeviceUserID" for good.

#include <string>

namespace kestro {

class UserDefaults;

namespace ComposioDeviceIdentity {

inline constexpr const char* kDefaultsKey = "Kestro.composioDeviceUserID";

// The stored id trimmed; a new one stored and answered when there is none or it is blank.
std::string deviceUserID(UserDefaults& defaults);

}  // namespace ComposioDeviceIdentity
}  // namespace kestro
