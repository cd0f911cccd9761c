#pragma once
// The pseudonymous device identifier that sign-up and sign-in send as "X-Kestro-Device": the
// SHA-256 of "pw4n-hostsalt:" and the machine's 16-byte id as 32 lower-case hexadecimal digits,
// written as 64 lower-case hexadecimal digits. The machine id is systemd's /etc/machine-id (or
// D-Bus's copy of it), read once per process.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class DeviceIdentity {
 public:
  DeviceIdentity() = delete;

  // The identifier of this machine, computed once per process (an absent answer too);
  // concurrent first callers wait for one computation.
  static std::optional<std::string> hashedIdentifier();

  // The identifier from the first of `machineIdFiles` that holds a machine id (32 hexadecimal
  // digits, surrounding white space allowed); absent when none does or the id is all zeros.
  static std::optional<std::string> identifierFromFiles(const std::vector<std::filesystem::path>& machineIdFiles);
  // The identifier of a 16-byte host id; absent when all bytes are zero.
  static std::optional<std::string> identifierFromHostId(const std::array<std::uint8_t, 16>& hostId);

  static std::vector<std::filesystem::path> standardMachineIdFiles();
};

}  // namespace kestro
