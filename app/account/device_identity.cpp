#include "app/account/device_identity.h"

#include <QCryptographicHash>
#include <algorithm>

#include "core/fs/atomic_file.h"
#include "core/text/text.h"

namespace kestro {

namespace {

std::optional<std::array<std::uint8_t, 16>> hostIdFromText(const std::string& text) {
  const std::string hex = text::trimmed(text);
  if (hex.size() != 32) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = hex[i];
    int nibble;
    if (c >= '0' && c <= '9')
      nibble = c - '0';
    else if (c >= 'a' && c <= 'f')
      nibble = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      nibble = c - 'A' + 10;
    else
      return std::nullopt;
    bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] << 4 | nibble);
  }
  return bytes;
}

}  // namespace

std::vector<std::filesystem::path> DeviceIdentity::standardMachineIdFiles() {
  return {"/etc/machine-id", "/var/lib/dbus/machine-id"};
}

std::optional<std::string> DeviceIdentity::identifierFromHostId(const std::array<std::uint8_t, 16>& hostId) {
  if (std::all_of(hostId.begin(), hostId.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "pw4n-hostsalt:";
  for (std::uint8_t b : hostId) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0f];
  }
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex();
  return digest.toStdString();
}

std::optional<std::string> DeviceIdentity::identifierFromFiles(const std::vector<std::filesystem::path>& files) {
  for (const std::filesystem::path& file : files) {
    // Never blocks, whatever sits at the path (a FIFO would hang an ordinary stream).
    std::optional<std::string> content = fs::readFile(file);
    if (!content) continue;
    if (auto hostId = hostIdFromText(*content)) return identifierFromHostId(*hostId);
  }
  return std::nullopt;
}

std::optional<std::string> DeviceIdentity::hashedIdentifier() {
  // A function-local static: computed once, first callers on other threads wait for it.
  static const std::optional<std::string> cached = identifierFromFiles(standardMachineIdFiles());
  return cached;
}

}  // namespace kestro
