#pragma once
// Requests to xdg-desktop-portal, the desktop's broker between an application and what the user
// must agree to (a screenshot, control of the keyboard and pointer, a stream of the screen). A
// request is a method call whose answer comes later, as the Response signal of a request object:
// the desktop may first show a dialog of its own, and the user's choice is the answer.

#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kestro::platform {

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

struct PortalAnswer {
  enum class Kind { granted, refused, failed };
  Kind kind = Kind::failed;
  QVariantMap results;
  // Why it failed, for the logs and the sentences that name it ("the portal did not answer").
  std::string failure;
  bool granted() const { return kind == Kind::granted; }
};

// Calls `method` of the portal's `interface` with `arguments`, whose last one is the options
// map (a handle token is added to it), and waits for the request's answer at most `limit`; a
// request still open then is closed (its dialog goes away) and counts as failed.
QCoro::Task<PortalAnswer> askPortal(QDBusConnection bus, QString interface, QString method, QVariantList arguments,
                                    std::chrono::milliseconds limit);

// The version of one of the portal's interfaces, asked with a short bound; absent when the
// portal is not running or does not offer the interface.
std::optional<std::uint32_t> portalVersion(QDBusConnection bus, const QString& interface);

// What the user agreed to once and the portal lets Kestro resume without asking again (restore
// tokens), kept in the support folder, readable by the user alone.
std::optional<std::string> storedPortalToken(const std::string& name);
void storePortalToken(const std::string& name, const std::optional<std::string>& token);

}  // namespace kestro::platform
