/*
 * Answers how many seconds have passed since the last input, in two ways. One asks a D-Bus service
 * anew at each question and scales the number it returns. The other subscribes to compositor
 * events at construction and computes the time from the moment those events left in `idleSince_`.
 * Both can block the caller for a bounded time, and both report 0 when they have no idle time to
 * give. The factories at the end pick the service, or return null when the Wayland way can't work.
 */
#include "platform/linux/desktop_idle.h"

#include <wayland-client.h>

#include <QDBusMessage>
#include <QDBusReply>

#include <chrono>

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"
#include "platform/linux/wayland_client.h"

namespace kestro::platform {

namespace {

constexpr int kAnswerMs = 500;

// One method that answers the idle time as a number, in the unit `secondsPerUnit` names.
class DBusIdle final : public Idle {
 public:
  DBusIdle(QDBusConnection bus, QString service, QString path, QString interface, QString method,
           double secondsPerUnit)
      : bus_(std::move(bus)),
        service_(std::move(service)),
        path_(std::move(path)),
        interface_(std::move(interface)),
        method_(std::move(method)),
        secondsPerUnit_(secondsPerUnit) {}

  double secondsSinceLastInput() override { return ask().value_or(0); }

  std::optional<std::string> unavailableReason() const override {
    // Asks only if nothing has been asked yet; afterwards the outcome of the latest question
    // stands, so a service that has since come or gone shows up only after the next
    // secondsSinceLastInput().
    if (!answered_) ask();
    if (*answered_) return std::nullopt;
    return "this desktop's idle service (" + interface_.toStdString() + ") does not answer";
  }

 private:
  // Const so that unavailableReason() can call it; the outcome goes into the mutable `answered_`.
  // Blocks the calling thread for up to kAnswerMs.
  std::optional<double> ask() const {
    if (!bus_.isConnected()) {
      answered_ = false;
      return std::nullopt;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, interface_, method_);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kAnswerMs);
    bool ok = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
    double units = ok ? reply.arguments().front().toDouble(&ok) : 0;
    answered_ = ok;
    if (!ok) return std::nullopt;
    // With 0.001 seconds per unit, a reply of 2500 becomes 2.5 seconds.
    return units * secondsPerUnit_;
  }

  QDBusConnection bus_;
  QString service_, path_, interface_, method_;
  double secondsPerUnit_;
  // Empty until the first question, then whether the latest one got a usable number.
  mutable std::optional<bool> answered_;
};

using Clock = std::chrono::steady_clock;

// Told after this long without input, the idle time counts from this long before.
constexpr auto kNotice = std::chrono::milliseconds(1000);

// The listeners hold a bare `this`, so the object must stay at one address for as long as its
// notification lives.
class WaylandIdle final : public Idle {
 public:
  explicit WaylandIdle(std::shared_ptr<WaylandClient> client) : client_(std::move(client)) {
    const auto ms = std::uint32_t(kNotice.count());
    // The second protocol is tried only if the first can't be bound, so at most one pair of
    // pointers is ever set.
    if (auto* notifier = static_cast<ext_idle_notifier_v1*>(client_->bind(&ext_idle_notifier_v1_interface, 1))) {
      notifier_ = notifier;
      notification_ = ext_idle_notifier_v1_get_idle_notification(notifier, ms, client_->seat());
      // Static because libwayland keeps the pointer to the listener rather than a copy of it.
      static const ext_idle_notification_v1_listener listener = {
          [](void* data, ext_idle_notification_v1*) { static_cast<WaylandIdle*>(data)->idled(); },
          [](void* data, ext_idle_notification_v1*) { static_cast<WaylandIdle*>(data)->resumed(); }};
      ext_idle_notification_v1_add_listener(notification_, &listener, this);
    } else if (auto* idle = static_cast<org_kde_kwin_idle*>(client_->bind(&org_kde_kwin_idle_interface, 1))) {
      kdeIdle_ = idle;
      kdeTimeout_ = org_kde_kwin_idle_get_idle_timeout(idle, client_->seat(), ms);
      static const org_kde_kwin_idle_timeout_listener listener = {
          [](void* data, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdle*>(data)->idled(); },
          [](void* data, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdle*>(data)->resumed(); }};
      org_kde_kwin_idle_timeout_add_listener(kdeTimeout_, &listener, this);
    }
    client_->flush();
  }

  ~WaylandIdle() override {
    // Each notification goes before the object that made it, and the flush sends these requests
    // out while `client_` is still held.
    if (notification_) ext_idle_notification_v1_destroy(notification_);
    if (notifier_) ext_idle_notifier_v1_destroy(notifier_);
    if (kdeTimeout_) org_kde_kwin_idle_timeout_release(kdeTimeout_);
    if (kdeIdle_) org_kde_kwin_idle_destroy(kdeIdle_);
    client_->flush();
  }

  bool isWatching() const { return notification_ || kdeTimeout_; }

  double secondsSinceLastInput() override {
    // What the compositor has said by now, not only what the event loop has read so far.
    client_->roundtrip(std::chrono::milliseconds(kAnswerMs));
    // Tested after the roundtrip, since that may have run idled() or resumed(). Pauses shorter
    // than kNotice read as 0.
    if (!idleSince_) return 0;
    return std::chrono::duration<double>(Clock::now() - *idleSince_).count();
  }

  std::optional<std::string> unavailableReason() const override {
    if (client_->isBroken()) return std::string("the Wayland compositor closed Kestro's connection");
    return std::nullopt;
  }

 private:
  // Told at 10.0 s, it stores 9.0 s; a question at 12.0 s then gives 3 seconds.
  void idled() { idleSince_ = Clock::now() - kNotice; }
  void resumed() { idleSince_.reset(); }

  std::shared_ptr<WaylandClient> client_;
  ext_idle_notifier_v1* notifier_ = nullptr;
  ext_idle_notification_v1* notification_ = nullptr;
  org_kde_kwin_idle* kdeIdle_ = nullptr;
  org_kde_kwin_idle_timeout* kdeTimeout_ = nullptr;
  std::optional<Clock::time_point> idleSince_;
};

}  // namespace

std::unique_ptr<Idle> makeWaylandIdle(std::shared_ptr<WaylandClient> client) {
  if (!client || !client->seat()) return nullptr;
  auto idle = std::make_unique<WaylandIdle>(std::move(client));
  // Binding happens in the constructor, so only now is it known whether either protocol was there.
  if (!idle->isWatching()) return nullptr;
  return idle;
}

std::unique_ptr<Idle> makeMutterIdle(QDBusConnection bus) {
  return std::make_unique<DBusIdle>(std::move(bus), "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                                    "org.gnome.Mutter.IdleMonitor", "GetIdletime", 0.001);
}

std::unique_ptr<Idle> makeScreenSaverIdle(QDBusConnection bus) {
  return std::make_unique<DBusIdle>(std::move(bus), "org.freedesktop.ScreenSaver", "/ScreenSaver",
                                    "org.freedesktop.ScreenSaver", "GetSessionIdleTime", 0.001);
}

}  // namespace kestro::platform
