/*
 * Takes a picture of the desktop by asking the session-bus portal for a screenshot file, loading
 * it and cutting out the wanted region. grab() passes the request to Requester, whose own thread
 * talks to the bus and fulfils a promise that grab() waits on. When that wait runs out, the future
 * is kept and a later grab() waits on the same request. Failures are stored as a sentence that
 * unavailableReason() returns until ready() or a successful capture clears it.
 */
#include "platform/linux/portal_screenshot.h"

#include <QDBusConnection>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>

#include "platform/linux/xdg_portal.h"
#include "platform/screens.h"

namespace kestro::platform {

namespace {

using namespace std::chrono_literals;

constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";
// A capture waits this long for the portal's answer (a wlroots desktop answers in a tenth of a
// second); the request itself stays open for the user's answer to the desktop's dialog.
constexpr auto kCaptureWait = 5s;
constexpr auto kRequestLimit = 2min;

// The portal writes the picture to a file of its choosing. One in a temporary place is Kestro's
// to remove; one elsewhere (GNOME may save to the user's pictures) is left where it is.
bool isTemporary(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> places = {"/tmp", "/var/tmp"};
  for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
    if (const char* value = std::getenv(name); value && *value) places.emplace_back(value);
  // The comparison is on the text of the paths alone, so symbolic links are not resolved.
  const std::filesystem::path folder = file.parent_path().lexically_normal();
  for (const auto& place : places) {
    const std::filesystem::path inside = folder.lexically_relative(place.lexically_normal());
    // A folder "/tmp/a" seen from "/tmp" is "a", and "/tmp" itself is ".", so both count as
    // inside. "/home/u" gives "../home/u", whose first part shows it lies outside. An empty result
    // means no relation exists, as between a relative and an absolute path.
    if (!inside.empty() && *inside.begin() != "..") return true;
  }
  return false;
}

// One value for the whole process, atomic because captures write it while
// portalScreenshotConsent() may read it from another thread.
std::atomic<ScreenshotConsent> consentTold{ScreenshotConsent::unknown};

struct Answer {
  PortalAnswer::Kind kind = PortalAnswer::Kind::failed;
  std::string failure;
  QString uri;
};

// The requests' own thread and bus connection.
class Requester final : public QObject {
 public:
  Requester() {
    thread_.setObjectName(QStringLiteral("kestro-screenshot"));
    // Queued calls run on the thread the object belongs to, so without this move ask() would run
    // on the creator's thread.
    moveToThread(&thread_);
    thread_.start();
  }
  ~Requester() override {
    // The thread must have ended before its QThread member is destroyed; Qt aborts the process
    // otherwise.
    thread_.quit();
    thread_.wait();
  }

  std::shared_future<Answer> request() {
    // Shared between the queued call and the coroutine, because the answer may come long after
    // this method has returned.
    auto promise = std::make_shared<std::promise<Answer>>();
    std::shared_future<Answer> future = promise->get_future().share();
    QMetaObject::invokeMethod(this, [this, promise] { ask(promise); }, Qt::QueuedConnection);
    return future;
  }

  std::optional<std::uint32_t> version() {
    std::promise<std::optional<std::uint32_t>> promise;
    auto future = promise.get_future();
    // Blocks until the other thread has set the value, which is why the promise can live on this
    // stack. Calling it from the requester's own thread would deadlock.
    QMetaObject::invokeMethod(
        this, [this, &promise] { promise.set_value(portalVersion(bus(), kScreenshot)); }, Qt::BlockingQueuedConnection);
    return future.get();
  }

 private:
  QDBusConnection bus() {
    // Connected at first use. Both callers run on the requester's thread, so bus_ needs no lock.
    if (!bus_) bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("kestro-screenshot"));
    return *bus_;
  }

  QCoro::Task<void> ask(std::shared_ptr<std::promise<Answer>> promise) {
    QVariantMap options;
    options.insert(QString::fromLatin1("interactive"), false);
    options.insert(QString::fromLatin1("modal"), false);
    QVariantList arguments;
    arguments.append(QString());
    arguments.append(options);
    const PortalAnswer answer = co_await askPortal(bus(), kScreenshot, QString::fromLatin1("Screenshot"), arguments, kRequestLimit);
    // A result without "uri" becomes an empty string, which grab() later reports as a picture it
    // could not read.
    promise->set_value({answer.kind, answer.failure, answer.results.value(QString::fromLatin1("uri")).toString()});
  }

  QThread thread_;
  std::optional<QDBusConnection> bus_;
};

class PortalScreenCapture final : public ScreenCapture {
 public:
  PortalScreenCapture(const Screens* screens, bool asksNobody) : screens_(screens), asksNobody_(asksNobody) {}

  std::optional<std::string> unavailableReason() const override {
    // The portal is asked once per object; no answer is remembered as version 0 and is not asked
    // for again.
    if (!version_) version_ = requester_.version().value_or(0);
    if (*version_ == 0) return std::string("this desktop's portal takes no screenshots (org.freedesktop.portal.Screenshot)");
    std::lock_guard lock(mutex_);
    return told_;
  }

  // A refusal or an unanswered dialog is told until the next request, which asks again.
  QCoro::Task<std::optional<std::string>> ready() override {
    {
      std::lock_guard lock(mutex_);
      told_.reset();
    }
    co_return unavailableReason();
  }

  bool isSecureInputActive() override { return false; }

  bool capturesWithoutAsking() const override {
    // This call takes mutex_ itself, so it has to finish before the lock below: the mutex is not
    // recursive.
    if (unavailableReason()) return false;
    std::lock_guard lock(mutex_);
    return asksNobody_ || grantedOnce_;
  }

  std::optional<QImage> grab(Rect region, bool, bool) override {
    if (region.isEmpty() || !screens_) return std::nullopt;
    // A still valid future belongs to a request an earlier grab() gave up waiting for. Joining it
    // avoids putting a second request to the desktop.
    if (!pending_.valid()) pending_ = requester_.request();
    if (pending_.wait_for(kCaptureWait) != std::future_status::ready) {
      tell("the desktop is still asking whether Kestro may take screenshots — answer its prompt, then ask again");
      return std::nullopt;
    }
    const Answer answer = pending_.get();
    // Cleared whatever the answer was, so that the next grab() makes a new request.
    pending_ = {};
    if (answer.kind == PortalAnswer::Kind::refused) {
      consentTold = ScreenshotConsent::refused;
      tell("you declined, at the desktop's prompt, to let Kestro take screenshots (ask again to be asked again)");
      return std::nullopt;
    }
    if (answer.kind != PortalAnswer::Kind::granted) {
      tell("the desktop's portal took no screenshot (" + answer.failure + ")");
      return std::nullopt;
    }
    const QString path = QUrl(answer.uri).toLocalFile();
    QImage desktop(path);
    // The pixels are already in memory here. Removing the file before the null check also clears
    // away one that could not be decoded.
    if (!path.isEmpty() && isTemporary(path.toStdString())) QFile::remove(path);
    if (desktop.isNull()) {
      tell("the desktop's portal gave Kestro a screenshot it could not read");
      return std::nullopt;
    }
    {
      std::lock_guard lock(mutex_);
      told_.reset();
      grantedOnce_ = true;
      consentTold = ScreenshotConsent::given;
    }
    return cut(desktop, region);
  }

 private:
  void tell(std::string sentence) {
    std::lock_guard lock(mutex_);
    told_ = std::move(sentence);
  }

  // The portal's picture covers every display: the screens' frames together, at their density.
  std::optional<QImage> cut(const QImage& desktop, Rect region) const {
    const Rect layout = desktopBounds(screens_->screens());
    if (layout.isEmpty()) return std::nullopt;
    // Pixels per layout unit, taken from the width and used for both axes: a picture 3840 wide
    // over a layout of 1920 gives 2, so a region of 300 x 200 becomes 600 x 400.
    const double scale = desktop.width() / layout.width;
    QImage picture(std::max(1, int(std::trunc(region.width * scale))), std::max(1, int(std::trunc(region.height * scale))),
                   QImage::Format_RGB32);
    // A new QImage holds uninitialized memory; the black shows wherever the region reaches beyond
    // the displays.
    picture.fill(Qt::black);
    const Rect part = region.intersected(layout);
    if (!part.isEmpty()) {
      // Positions count from the layout's corner, which need not be 0: with layout.x at -1920 and
      // scale 2, a part at x -1820 starts at pixel 200.
      const QRect source(int(std::round((part.x - layout.x) * scale)), int(std::round((part.y - layout.y) * scale)),
                         int(std::round(part.width * scale)), int(std::round(part.height * scale)));
      QPainter painter(&picture);
      painter.drawImage(QPointF((part.x - region.x) * scale, (part.y - region.y) * scale), desktop, source);
    }
    return picture;
  }

  const Screens* screens_;
  const bool asksNobody_;
  bool grantedOnce_ = false;
  mutable Requester requester_;
  mutable std::optional<std::uint32_t> version_;
  // Valid only while a request's answer has not been taken by grab().
  std::shared_future<Answer> pending_;
  mutable std::mutex mutex_;
  std::optional<std::string> told_;
};

}  // namespace

ScreenshotConsent portalScreenshotConsent() { return consentTold.load(); }

std::unique_ptr<ScreenCapture> makePortalScreenCapture(const Screens* screens, bool asksNobody) {
  return std::make_unique<PortalScreenCapture>(screens, asksNobody);
}

}  // namespace kestro::platform
