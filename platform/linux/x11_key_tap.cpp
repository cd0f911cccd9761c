#include "platform/linux/x11_key_tap.h"

#include <QCoreApplication>
#include <QPointer>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <thread>

#include "platform/linux/x11_record.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/keysym.h>

namespace kestro::platform {

namespace {

struct ModifierKey {
  std::uint16_t code = KeyTapCode::other;
  std::uint32_t flag = 0;
};

ModifierKey modifierFor(KeySym sym) {
  switch (sym) {
    case XK_Alt_L: case XK_Meta_L: return {58, OptionKeyFlag};
    case XK_Alt_R: case XK_Meta_R: case XK_ISO_Level3_Shift: case XK_Mode_switch: return {61, OptionKeyFlag};
    case XK_Control_L: return {59, ControlKeyFlag};
    case XK_Control_R: return {62, ControlKeyFlag};
    case XK_Shift_L: return {KeyTapCode::leftShift, ShiftKeyFlag};
    case XK_Shift_R: return {KeyTapCode::rightShift, ShiftKeyFlag};
    case XK_Super_L: return {KeyTapCode::leftCommand, CommandKeyFlag};
    case XK_Super_R: return {KeyTapCode::rightCommand, CommandKeyFlag};
    default: return {};
  }
}

}  // namespace

struct X11KeyTapService::Shared {
  std::array<ModifierKey, 256> keys{};

  std::uint32_t flagsOf(const std::array<bool, 256>& down) const {
    std::uint32_t flags = 0;
    for (std::size_t code = 0; code < keys.size(); ++code)
      if (down[code]) flags |= keys[code].flag;
    return flags;
  }
};

namespace {

std::array<bool, 256> pressedKeys(x11::Connection& connection) {
  std::array<bool, 256> down{};
  if (!connection.isOpen()) return down;
  char keymap[32] = {};
  XQueryKeymap(connection.display(), keymap);
  for (std::size_t code = 0; code < down.size(); ++code) down[code] = (keymap[code / 8] >> (code % 8)) & 1;
  return down;
}

class X11KeyTap final : public KeyTap {
 public:
  X11KeyTap(x11::Connection& control, std::shared_ptr<X11KeyTapService::Shared> shared,
            KeyTapService::Handler handler)
      : shared_(std::move(shared)), handler_(std::move(handler)) {
    // The modifiers already held count from the start.
    const auto down = pressedKeys(control);
    for (std::size_t code = 0; code < down.size(); ++code) down_[code] = down[code] && shared_->keys[code].flag != 0;
    context_ = new QObject();
    if (QCoreApplication::instance()) context_->moveToThread(QCoreApplication::instance()->thread());
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    stream_ = x11::RecordStream::open(control, KeyPress, KeyRelease,
                                      [this](const unsigned char* data, std::size_t size) { onRecorded(data, size); });
    if (!stream_) return;
    valid_ = true;
    thread_ = std::thread([this] { run(); });
  }

  ~X11KeyTap() override {
    if (thread_.joinable()) {
      const char byte = 1;
      [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
      thread_.join();
    }
    stream_.reset();
    for (int fd : wake_)
      if (fd >= 0) ::close(fd);
    // Events still queued for the context are dropped with it.
    delete context_;
  }

  bool made() const { return valid_; }
  unsigned long recordContext() const { return stream_ ? stream_->context() : 0; }
  bool isValid() const override { return valid_; }
  bool isEnabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "kestro.key-tap");
    pollfd fds[2] = {{stream_->fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
      stream_->process();
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        valid_ = false;
        return;
      }
      if (fds[1].revents) return;
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        valid_ = false;
        return;
      }
    }
  }

  // On the tap's thread.
  void onRecorded(const unsigned char* bytes, std::size_t size) {
    if (size < sizeof(xEvent)) return;
    xEvent ev;
    std::memcpy(&ev, bytes, sizeof ev);
    const int type = ev.u.u.type & 0x7F;
    const std::size_t code = ev.u.u.detail;
    const ModifierKey key = shared_->keys[code];
    KeyTapEvent event;
    if (key.flag != 0) {
      const bool pressed = type == KeyPress;
      // A repeated press of a held modifier changes nothing.
      if (down_[code] == pressed) return;
      down_[code] = pressed;
      event.type = KeyTapEvent::Type::flagsChanged;
      event.keyCode = key.code;
      event.flags = shared_->flagsOf(down_);
    } else {
      if (type != KeyPress) return;
      event.type = KeyTapEvent::Type::keyDown;
      event.keyCode = KeyTapCode::other;
      event.flags = shared_->flagsOf(down_);
    }
    QMetaObject::invokeMethod(context_, [this, event] {
      if (enabled_ && handler_) handler_(event);
    }, Qt::QueuedConnection);
  }

  std::shared_ptr<X11KeyTapService::Shared> shared_;
  KeyTapService::Handler handler_;
  std::array<bool, 256> down_{};  // the tap thread's own view of the modifier keys
  QObject* context_ = nullptr;
  std::unique_ptr<x11::RecordStream> stream_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> valid_{false};
  std::atomic<bool> enabled_{true};
};

}  // namespace

// Counts the keyboard's modifier-state changes as the server reports them to a connection of
// its own (XKB state notifications), read on a thread of its own.
class X11KeyTapService::ModifierWatcher {
 public:
  ModifierWatcher() {
    if (!connection_.isOpen()) return;
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(connection_.display(), &opcode, &xkbEvent_, &error, &major, &minor)) return;
    if (!XkbSelectEventDetails(connection_.display(), XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask,
                               XkbModifierStateMask))
      return;
    connection_.sync();
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    thread_ = std::thread([this] { run(); });
  }
  ~ModifierWatcher() {
    if (thread_.joinable()) {
      const char byte = 1;
      [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
      thread_.join();
    }
    for (int fd : wake_)
      if (fd >= 0) ::close(fd);
  }
  std::uint32_t count() const { return count_.load(); }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "kestro.key-state");
    Display* display = connection_.display();
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != xkbEvent_) continue;
        const auto* xkb = reinterpret_cast<const XkbEvent*>(&event);
        if (xkb->any.xkb_type == XkbStateNotify && (xkb->state.changed & XkbModifierStateMask)) count_.fetch_add(1);
      }
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return;
    }
  }

  x11::Connection connection_;
  int xkbEvent_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<std::uint32_t> count_{0};
  std::thread thread_;
};

X11KeyTapService::X11KeyTapService() : shared_(std::make_shared<Shared>()) {
  hasRecord_ = x11::RecordStream::isSupported(control_);
  if (!control_.isOpen()) return;
  for (int code = 8; code < 256; ++code)
    shared_->keys[static_cast<std::size_t>(code)] =
        modifierFor(XkbKeycodeToKeysym(control_.display(), static_cast<KeyCode>(code), 0, 0));
  watcher_ = std::make_unique<ModifierWatcher>();
}

X11KeyTapService::~X11KeyTapService() = default;

bool X11KeyTapService::isTrusted() const { return control_.isOpen() && hasRecord_; }

std::optional<std::string> X11KeyTapService::untrustedReason() const {
  if (isTrusted()) return std::nullopt;
  std::string why;
  if (auto reason = x11::unavailableReason()) why = *reason;
  else if (!control_.isOpen()) why = "the X display could not be opened";
  else why = "the X server has no RECORD extension";
  return "Listening to the keyboard isn't available: " + why;
}

std::unique_ptr<KeyTap> X11KeyTapService::createTap(Handler handler) {
  if (!isTrusted() || !handler) return nullptr;
  auto tap = std::make_unique<X11KeyTap>(control_, shared_, std::move(handler));
  if (!tap->made()) return nullptr;
  return tap;
}

std::uint32_t X11KeyTapService::currentModifierFlags() const {
  return shared_->flagsOf(pressedKeys(control_));
}

std::uint32_t X11KeyTapService::flagsChangedCounter() const { return watcher_ ? watcher_->count() : 0; }

unsigned long recordContextOf(const KeyTap& tap) {
  const auto* own = dynamic_cast<const X11KeyTap*>(&tap);
  return own ? own->recordContext() : 0;
}

std::unique_ptr<KeyTapService> makeSystemKeyTapService() { return std::make_unique<X11KeyTapService>(); }

}  // namespace kestro::platform
