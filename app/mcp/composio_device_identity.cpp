/*
 * Answers this device's stored user id, or makes, stores and answers a random one.
 */
#include "app/mcp/composio_device_identity.h"

#include <QUuid>

#include "app/base/user_defaults.h"
#include "core/text/text.h"

namespace kestro::ComposioDeviceIdentity {

std::string deviceUserID(UserDefaults& defaults) {
  if (std::optional<std::string> stored = defaults.stringValue(kDefaultsKey)) {
    std::string trimmed = text::trimmed(*stored);
    // A padded id is answered trimmed, while the stored text is left as it is.
    if (!trimmed.empty()) return trimmed;
  }
  const std::string id = "kestro-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
  defaults.setString(kDefaultsKey, id);
  return id;
}

}  // namespace kestro::ComposioDeviceIdentity
