/*
 * Decides whether the screen is dark by asking up to four independent sources in turn, where one
 * yes is enough. A source that is missing, unreachable or slow to answer counts as not dark, so a
 * failure never reports darkness. The X connection is opened at first use and kept, while the
 * D-Bus answers are fetched anew on each call.
 */
#include "platform/linux/display_darkness.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

#include "platform/linux/x11_display.h"
#include "platform/linux/x11_screen_saver.h"

namespace kestro::platform {

namespace {
// This bounds each blocking call on its own. One isDark() can make four of them (display mode, two
// screen saver paths, session lock), so the worst case is about 1200 ms.
constexpr int kCallTimeoutMs = 300;
}

// Standby, suspend and off (1 to 3) count as saving; 0, the unknown value -1 and anything that is
// not a number do not.
bool powerSaving(const QVariant& mode) {
  bool ok = false;
  const int value = mode.toInt(&ok);
  return ok && value > 0;
}

DisplayDarkness::DisplayDarkness(QDBusConnection system, QDBusConnection session, std::optional<QString> sessionPath)
    : system_(std::move(system)), session_(std::move(session)), sessionPath_(std::move(sessionPath)) {}

DisplayDarkness::~DisplayDarkness() = default;

bool DisplayDarkness::isDark() const {
  // Evaluation ends at the first yes, so the blocking D-Bus calls are skipped when X11 already
  // says dark.
  return x11Dark() || displaysPowerSaving() || screenSaverActive() || sessionLocked();
}

bool DisplayDarkness::x11Dark() const {
  if (x11::unavailableReason()) return false;
  // Created only after the availability check, and mutable because the asking methods are const.
  if (!x11_) x11_ = std::make_unique<x11::Connection>();
  return x11::screenBlanked(*x11_);
}

bool DisplayDarkness::displaysPowerSaving() const {
  if (!session_.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kMutterDisplayConfig),
                                                     QString::fromLatin1(kMutterDisplayConfigPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("Get"));
  call << QString::fromLatin1(kMutterDisplayConfig) << QString::fromLatin1(kPowerSaveMode);
  const QDBusReply<QDBusVariant> reply = session_.call(call, QDBus::Block, kCallTimeoutMs);
  return reply.isValid() && powerSaving(reply.value().variant());
}

bool DisplayDarkness::screenSaverActive() const {
  if (!session_.isConnected()) return false;
  // Screen savers answer at either of these names and paths.
  const std::pair<const char*, const char*> services[] = {
      {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
      {"org.freedesktop.ScreenSaver", "/ScreenSaver"},
  };
  for (const auto& [service, path] : services) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.ScreenSaver"),
                                                       QStringLiteral("GetActive"));
    const QDBusReply<bool> reply = session_.call(call, QDBus::Block, kCallTimeoutMs);
    // The first valid answer decides, even when it is false; only an error or a timeout leads on
    // to the second path.
    if (reply.isValid()) return reply.value();
  }
  return false;
}

bool DisplayDarkness::sessionLocked() const {
  // Without a session path the lock is not read at all and counts as open.
  if (!sessionPath_ || !system_.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), *sessionPath_,
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("Get"));
  call << QStringLiteral("org.freedesktop.login1.Session") << QStringLiteral("LockedHint");
  const QDBusReply<QDBusVariant> reply = system_.call(call, QDBus::Block, kCallTimeoutMs);
  return reply.isValid() && reply.value().variant().toBool();
}

}  // namespace kestro::platform
