/*
 * Borrows a keyboard, a pointer and a screen stream from the desktop over D-Bus and posts input
 * through them. ensureStarted launches run, which goes through startPortal or startMutter, waits
 * for the stream, has wakeKeyboard bring the keyboard up and reports through finish. The input
 * methods go through send, which refuses unless state_ is started; portal calls then pass through
 * a queue, while mutter's go straight out. The object can be destroyed while a coroutine is
 * suspended, so each coroutine checks a QPointer to it after a co_await before touching members.
 */
#include "platform/linux/remote_desktop.h"

#include <QDBusArgument>
#include <QPoint>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QPointer>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <QTimer>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/linux/wayland_client.h"
#include "platform/linux/xdg_portal.h"

namespace kestro::platform {

namespace {

// The portal names are interfaces, called on kPortalService; the two mutter names serve as bus
// service and as interface alike.
constexpr const char* kPortalRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kPortalScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kPortalSession = "org.freedesktop.portal.Session";
constexpr const char* kMutterRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kMutterScreenCast = "org.gnome.Mutter.ScreenCast";
// The key the restore token is stored under; reading, replacing and dropping it must use the same
// one.
constexpr const char* kTokenName = "remote-desktop";

// Each step of setting up answers quickly; only the start may wait for the user's answer.
constexpr auto kStep = std::chrono::seconds(20);
constexpr auto kConsent = std::chrono::minutes(5);

// Keyboard and pointer, as the portal numbers the devices.
constexpr std::uint32_t kKeyboardAndPointer = 1 | 2;
// A monitor, with the cursor left out of the picture.
constexpr std::uint32_t kMonitor = 1;
constexpr std::uint32_t kCursorHidden = 1;
// Kept until the user withdraws it in the desktop's settings.
constexpr std::uint32_t kPersistUntilRevoked = 2;

// The user's PipeWire daemon answers at its socket (where PipeWire's own variables put it).
bool pipeWireRunning() {
  // A variable that is set but empty counts as unset, here and for the socket's name.
  const char* folder = std::getenv("PIPEWIRE_RUNTIME_DIR");
  if (!folder || !*folder) folder = std::getenv("XDG_RUNTIME_DIR");
  if (!folder || !*folder) return false;
  const char* name = std::getenv("PIPEWIRE_REMOTE");
  std::error_code ec;
  // An absolute PIPEWIRE_REMOTE replaces the folder, as the path operator / does: /run/user/1000
  // with /tmp/pw gives /tmp/pw. With the error code passed in, a path that cannot be examined
  // gives false instead of an exception.
  return std::filesystem::is_socket(std::filesystem::path(folder) / (name && *name ? name : "pipewire-0"), ec);
}

// Reads a D-Bus structure of two integers. Qt leaves such a structure packed in a QDBusArgument; a
// missing property has none, and gives nullopt.
std::optional<QPoint> pairOf(const QVariant& value) {
  if (!value.canConvert<QDBusArgument>()) return std::nullopt;
  const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
  int a = 0, b = 0;
  argument.beginStructure();
  argument >> a >> b;
  argument.endStructure();
  return QPoint(a, b);
}

// Without a size the area is empty, whatever the position says; with a size but no position it
// starts at 0,0.
Rect areaOf(const QVariantMap& properties) {
  const auto position = pairOf(properties.value(QString::fromLatin1("position")));
  const auto size = pairOf(properties.value(QString::fromLatin1("size")));
  if (!size) return {};
  return Rect{double(position ? position->x() : 0), double(position ? position->y() : 0), double(size->x()),
              double(size->y())};
}

}  // namespace

RemoteDesktopSession::RemoteDesktopSession(Transport transport, QDBusConnection bus)
    : transport_(transport), bus_(std::move(bus)) {}

// The order matters: queued input goes out while the session is still open, then the session is
// closed. The PipeWire descriptor is closed here too, so the number in a copy of stream() must not
// be used after this object is gone.
RemoteDesktopSession::~RemoteDesktopSession() {
  // What is still queued goes out unordered rather than not at all (a chord's keys let go).
  for (const QDBusMessage& message : queued_) bus_.send(message);
  closeSession();
  if (pipeWireFd_ >= 0) ::close(pipeWireFd_);
}

// Does not wait for an answer, so it can run in the destructor. Clearing the handle makes a second
// call do nothing; state_ is left as it is, for the caller to settle with finish.
void RemoteDesktopSession::closeSession() {
  if (!session_.isEmpty() && bus_.isConnected()) {
    const bool portal = transport_ == Transport::portal;
    bus_.call(QDBusMessage::createMethodCall(portal ? QString(kPortalService) : QString(kMutterRemoteDesktop), session_,
                                             portal ? QString(kPortalSession) : QString::fromLatin1("org.gnome.Mutter.RemoteDesktop.Session"),
                                             portal ? QString::fromLatin1("Close") : QString::fromLatin1("Stop")),
              QDBus::NoBlock);
  }
  session_.clear();
}

// run() goes on by itself after its task is dropped, so reaching the limit ends only this wait:
// the caller gets State::starting, and a later call joins the same start instead of opening
// another dialog.
QCoro::Task<RemoteDesktopSession::State> RemoteDesktopSession::ensureStarted(std::chrono::milliseconds limit) {
  // A refusal is asked again: only a caller who wants the session now comes here.
  if (state_ != State::started && state_ != State::starting) run();
  // run() executes up to its first suspension before it returns, so it may have failed already,
  // for instance when the portal offers no remote desktop. Then there is no signal left to wait
  // for.
  if (state_ == State::starting) {
    QPointer<RemoteDesktopSession> self(this);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A change of state need not be the final one, so the loop looks again and waits only for what
    // is left: with a limit of 10000 ms and a signal after 4000 ms, the next wait is at most 6000
    // ms.
    while (self && state_ == State::starting) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      co_await qCoro(this, &RemoteDesktopSession::stateChanged, left);
    }
    // The session is gone, so state_ can no longer be read.
    if (!self) co_return State::failed;
  }
  co_return state_;
}

QCoro::Task<void> RemoteDesktopSession::run() {
  // Set before anything suspends, so that a second ensureStarted waits for this start and does not
  // begin its own.
  state_ = State::starting;
  failure_.reset();
  emit stateChanged();
  QPointer<RemoteDesktopSession> self(this);
  const bool started = transport_ == Transport::portal ? co_await startPortal() : co_await startMutter();
  if (!self) co_return;
  // The failing step has already called finish with its own reason; a second call here would
  // overwrite it.
  if (!started) co_return;
  // mutter names the screen's stream just after the start; absolute moves need it.
  if (!stream_ && (transport_ == Transport::portal || !streamPath_.isEmpty()))
    co_await qCoro(this, &RemoteDesktopSession::streamChanged, std::chrono::milliseconds(5000));
  // A stream that has not come by now does not fail the start: keys and buttons work without it,
  // and motionAbsolute returns false until stream_ is set.
  if (!self) co_return;
  co_await wakeKeyboard();
  if (!self) co_return;
  finish(State::started);
}

// Both fields are set before the signal, so whoever it wakes reads a state and a failure that
// belong together. Leaving out the failure clears the previous one.
void RemoteDesktopSession::finish(State state, std::optional<std::string> failure) {
  state_ = state;
  failure_ = std::move(failure);
  emit stateChanged();
}

// The desktop makes the session's keyboard when the first key comes, and keys that come before
// the seat has it are lost: a Shift pressed and let go makes it, and the session counts as
// started once the seat shows a keyboard (or after a while, where Kestro cannot see the seat).
QCoro::Task<void> RemoteDesktopSession::wakeKeyboard() {
  QPointer<RemoteDesktopSession> self(this);
  // send() drops input unless the state is started, so the state is lent for these two calls.
  // Nothing suspends and no signal is emitted before it goes back to starting, so waiters in
  // ensureStarted do not take the session for ready. With the portal the release may still be
  // queued by then; sendNext sends it without looking at the state.
  state_ = State::started;
  keysym(0xffe1 /* Shift_L */, true);
  keysym(0xffe1, false);
  state_ = State::starting;
  const std::shared_ptr<WaylandClient> client = WaylandClient::shared();
  const auto deadline = std::chrono::steady_clock::now() + (client ? std::chrono::milliseconds(3000) : std::chrono::milliseconds(300));
  // Running out of time is not a failure: run() reports the session as started either way. Without
  // a Wayland client the loop simply lets the 300 ms pass.
  while (self && std::chrono::steady_clock::now() < deadline) {
    if (client && client->roundtrip() && (client->seatCapabilities() & 2 /* keyboard */)) co_return;
    // Suspends instead of sleeping, because the event loop has to run meanwhile: through the
    // portal, the Shift's release is sent only once the answer to its press has been handled.
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(50);
    co_await pause;
  }
}

// The portal wants its steps in this order on one session: create it, select devices, select
// sources, start. Only after the start can the PipeWire connection be opened. On false, finish has
// been called, unless the object is gone.
QCoro::Task<bool> RemoteDesktopSession::startPortal() {
  QPointer<RemoteDesktopSession> self(this);
  const auto version = portalVersion(bus_, kPortalRemoteDesktop);
  if (!version) {
    finish(State::failed, "the desktop portal offers no remote desktop (org.freedesktop.portal.RemoteDesktop)");
    co_return false;
  }
  // A refusal also drops the stored token, so the next attempt goes without it. Other failures
  // keep it, since they say nothing about the user's permission.
  const auto failed = [&](const PortalAnswer& answer, const char* step) {
    if (answer.kind == PortalAnswer::Kind::refused) {
      storePortalToken(kTokenName, std::nullopt);
      finish(State::refused, "you declined, at the desktop's prompt, to let Kestro use the keyboard and pointer");
    } else {
      finish(State::failed, std::string("the desktop portal could not ") + step + " (" + answer.failure + ")");
    }
  };

  // Braced lists are built before any co_await: g++ 12 mishandles them across a suspension.
  QVariantMap options;
  options.insert(QString::fromLatin1("session_handle_token"), QString::fromLatin1("kestro"));
  QVariantList createArguments;
  createArguments.append(options);
  PortalAnswer created =
      co_await askPortal(bus_, kPortalRemoteDesktop, QString::fromLatin1("CreateSession"), createArguments, kStep);
  if (!self) co_return false;
  if (!created.granted()) {
    failed(created, "open a remote-desktop session");
    co_return false;
  }
  // From here on closeSession has something to close, also when a later step fails.
  session_ = created.results.value(QString::fromLatin1("session_handle")).toString();
  const QDBusObjectPath session(session_);

  QVariantMap devices;
  devices.insert(QString::fromLatin1("types"), kKeyboardAndPointer);
  // Version 1 of the interface knows neither option, so there the permission cannot be carried
  // over to a later start.
  if (*version >= 2) {
    devices.insert(QString::fromLatin1("persist_mode"), kPersistUntilRevoked);
    if (auto token = storedPortalToken(kTokenName)) devices.insert(QString::fromLatin1("restore_token"), QString::fromStdString(*token));
  }
  QVariantList selectArguments;
  selectArguments.append(QVariant::fromValue(session));
  selectArguments.append(devices);
  PortalAnswer selected =
      co_await askPortal(bus_, kPortalRemoteDesktop, QString::fromLatin1("SelectDevices"), selectArguments, kStep);
  if (!self) co_return false;
  if (!selected.granted()) {
    failed(selected, "offer the keyboard and pointer");
    co_return false;
  }
  // The screen's stream: absolute pointer positions are given on it, and Kestro's pictures of the
  // screen come from it where the desktop takes no screenshots for it.
  if (portalVersion(bus_, kPortalScreenCast)) {
    // The sources are selected on the same session as the devices, so the single Start below
    // covers both. A desktop without ScreenCast skips this and gets a session without a stream.
    QVariantMap sources;
    sources.insert(QString::fromLatin1("types"), kMonitor);
    sources.insert(QString::fromLatin1("multiple"), false);
    sources.insert(QString::fromLatin1("cursor_mode"), kCursorHidden);
    QVariantList sourceArguments;
    sourceArguments.append(QVariant::fromValue(session));
    sourceArguments.append(sources);
    PortalAnswer chosen =
        co_await askPortal(bus_, kPortalScreenCast, QString::fromLatin1("SelectSources"), sourceArguments, kStep);
    if (!self) co_return false;
    if (!chosen.granted()) {
      failed(chosen, "offer the screen");
      co_return false;
    }
  }
  QVariantList startArguments;
  startArguments.append(QVariant::fromValue(session));
  startArguments.append(QString());
  startArguments.append(QVariantMap());
  PortalAnswer start = co_await askPortal(bus_, kPortalRemoteDesktop, QString::fromLatin1("Start"), startArguments, kConsent);
  if (!self) co_return false;
  if (!start.granted()) {
    failed(start, "start the session");
    co_return false;
  }
  // GNOME's dialog shares the screen with its "Allow remote interaction" left off: the session
  // then starts with no keyboard and no pointer, and every key would be dropped without a word.
  // The portal says what it granted (older ones say nothing, and grant what was asked).
  if (const QVariant granted = start.results.value(QString::fromLatin1("devices"));
      granted.isValid() && (granted.toUInt() & kKeyboardAndPointer) == 0) {
    // The session did start, so it is closed and not merely given up. The token goes too, as it
    // would restore the same answer. One granted device is enough to go on: 1 & 3 is 1, while 0 &
    // 3 is 0 and ends here.
    closeSession();
    storePortalToken(kTokenName, std::nullopt);
    finish(State::refused, "you answered the desktop's prompt without allowing remote interaction, so Kestro "
                           "cannot use the keyboard and pointer");
    co_return false;
  }
  // A restore token is good for one use, so the new one replaces the old after each start. If the
  // portal sends none, the stored token stays.
  if (const QString token = start.results.value(QString::fromLatin1("restore_token")).toString(); !token.isEmpty())
    storePortalToken(kTokenName, token.toStdString());

  // An array of (node, properties) structures. Only the first is read, as one monitor was asked
  // for, and an empty array leaves stream_ as it was.
  const QVariant streams = start.results.value(QString::fromLatin1("streams"));
  if (streams.canConvert<QDBusArgument>()) {
    const QDBusArgument argument = qvariant_cast<QDBusArgument>(streams);
    argument.beginArray();
    if (!argument.atEnd()) {
      std::uint32_t node = 0;
      QVariantMap properties;
      argument.beginStructure();
      argument >> node >> properties;
      argument.endStructure();
      // motionAbsolute names the stream to the portal by this node.
      portalStream_ = node;
      stream_ = Stream{node, areaOf(properties), -1};
    }
    argument.endArray();
  }
  // Should this call fail, the session starts all the same and the stream's descriptor stays -1.
  if (stream_) {
    QDBusMessage open = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalScreenCast,
                                                       QString::fromLatin1("OpenPipeWireRemote"));
    open << QVariant::fromValue(session) << QVariantMap();
    QDBusPendingCall opening = bus_.asyncCall(open, 10000);
    const QDBusMessage reply = co_await opening;
    if (!self) co_return false;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().front());
      if (fd.isValid()) {
        // The QDBusUnixFileDescriptor closes its own descriptor when it goes out of scope, so a
        // duplicate is kept. pipeWireFd_ owns it and the destructor closes it; stream_ only
        // carries the number.
        pipeWireFd_ = ::dup(fd.fileDescriptor());
        stream_->pipeWireFd = pipeWireFd_;
      }
    }
  }
  co_return true;
}

// Creates the session, reads its id, ties a recording of the monitor to that id and then starts.
// On false, finish has been called, unless the object is gone.
QCoro::Task<bool> RemoteDesktopSession::startMutter() {
  QPointer<RemoteDesktopSession> self(this);
  const int stepMs = int(std::chrono::milliseconds(kStep).count());
  const auto call = [this, stepMs](const char* service, const QString& path, const char* interface, const char* method,
                                   const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(service), path, QString::fromLatin1(interface),
                                                          QString::fromLatin1(method));
    message.setArguments(arguments);
    return bus_.asyncCall(message, stepMs);
  };
  const auto fail = [this](const QDBusMessage& reply, const char* step) {
    const std::string why = reply.errorMessage().isEmpty() ? std::string("no answer") : reply.errorMessage().toStdString();
    finish(State::failed, std::string("mutter's remote desktop could not ") + step + " (" + why + ")");
  };
  // For calls whose first argument is read next; taking front() of an empty list would be
  // undefined.
  const auto answered = [](const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
  };

  QDBusPendingCall pending = call(kMutterRemoteDesktop, QString::fromLatin1("/org/gnome/Mutter/RemoteDesktop"),
                                  kMutterRemoteDesktop, "CreateSession", QVariantList());
  QDBusMessage reply = co_await pending;
  if (!self) co_return false;
  if (!answered(reply)) {
    fail(reply, "open a session");
    co_return false;
  }
  session_ = qvariant_cast<QDBusObjectPath>(reply.arguments().front()).path();

  // The screen cast is tied to this session by its SessionId, not by its object path.
  QVariantList property;
  property.append(QString::fromLatin1("org.gnome.Mutter.RemoteDesktop.Session"));
  property.append(QString::fromLatin1("SessionId"));
  pending = call(kMutterRemoteDesktop, session_, "org.freedesktop.DBus.Properties", "Get", property);
  reply = co_await pending;
  if (!self) co_return false;
  if (!answered(reply)) {
    fail(reply, "name its session");
    co_return false;
  }
  const QString sessionId = qvariant_cast<QDBusVariant>(reply.arguments().front()).variant().toString();

  // The screen's stream (absolute pointer positions are given on it, and pictures come from it).
  // Without PipeWire mutter cannot start a session that has one: the keyboard alone then.
  if (pipeWireRunning()) {
    // Comes before Start so that the recording is part of the session when it starts and its
    // signal is already connected. It reports no failure: without a recording the session still
    // starts, for the keyboard and buttons.
    co_await recordMonitor(sessionId);
    if (!self) co_return false;
  }
  pending = call(kMutterRemoteDesktop, session_, "org.gnome.Mutter.RemoteDesktop.Session", "Start", QVariantList());
  reply = co_await pending;
  if (!self) co_return false;
  // Start answers without arguments, so answered() would take its success for a failure.
  if (reply.type() != QDBusMessage::ReplyMessage) {
    fail(reply, "start");
    co_return false;
  }
  co_return true;
}

// The id is taken by value because a coroutine's reference parameter could dangle once it
// suspends.
QCoro::Task<void> RemoteDesktopSession::recordMonitor(QString sessionId) {
  QPointer<RemoteDesktopSession> self(this);
  QVariantMap castOptions;
  castOptions.insert(QString::fromLatin1("remote-desktop-session-id"), sessionId);
  QDBusMessage create = QDBusMessage::createMethodCall(QString::fromLatin1(kMutterScreenCast),
                                                       QString::fromLatin1("/org/gnome/Mutter/ScreenCast"),
                                                       QString::fromLatin1(kMutterScreenCast), QString::fromLatin1("CreateSession"));
  create.setArguments({castOptions});
  QDBusPendingCall pending = bus_.asyncCall(create, 20000);
  QDBusMessage reply = co_await pending;
  if (!self || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return;
  const QString screenCast = qvariant_cast<QDBusObjectPath>(reply.arguments().front()).path();
  // The primary monitor, without the cursor in the picture.
  QVariantMap recordOptions;
  // mutter counts a hidden cursor as 0, where the portal's mode for it is 1.
  recordOptions.insert(QString::fromLatin1("cursor-mode"), std::uint32_t(0));
  QDBusMessage record = QDBusMessage::createMethodCall(QString::fromLatin1(kMutterScreenCast), screenCast,
                                                       QString::fromLatin1("org.gnome.Mutter.ScreenCast.Session"),
                                                       QString::fromLatin1("RecordMonitor"));
  record.setArguments({QString(), recordOptions});
  pending = bus_.asyncCall(record, 20000);
  reply = co_await pending;
  if (!self || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return;
  // A path here is also what makes run() wait for the stream.
  streamPath_ = qvariant_cast<QDBusObjectPath>(reply.arguments().front()).path();
  // The stream's node comes as a signal once the session has started.
  bus_.connect(QString::fromLatin1(kMutterScreenCast), streamPath_, QString::fromLatin1("org.gnome.Mutter.ScreenCast.Stream"),
               QString::fromLatin1("PipeWireStreamAdded"), this, SLOT(mutterStreamAdded(uint)));
}

// Fetches the stream's position and size with a call that blocks for at most two seconds. If that
// fails the stream is kept with an empty area, since its node is known.
void RemoteDesktopSession::mutterStreamAdded(uint node) {
  QDBusMessage get = QDBusMessage::createMethodCall(kMutterScreenCast, streamPath_, QString::fromLatin1("org.freedesktop.DBus.Properties"),
                                                    QString::fromLatin1("Get"));
  get << QString::fromLatin1("org.gnome.Mutter.ScreenCast.Stream") << QString::fromLatin1("Parameters");
  const QDBusMessage reply = bus_.call(get, QDBus::Block, 2000);
  QVariantMap parameters;
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
    const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().front()).variant();
    // The map may arrive still packed as a D-Bus argument or already unpacked by Qt; both forms
    // are read.
    if (value.canConvert<QDBusArgument>()) qvariant_cast<QDBusArgument>(value) >> parameters;
    else parameters = value.toMap();
  }
  // Set before the signal, because run() goes on as soon as it comes. The -1 stands for the user's
  // default PipeWire connection.
  stream_ = Stream{node, areaOf(parameters), -1};
  emit streamChanged();
}

// The portal has one fixed object, so the session and an options map lead the arguments; with
// mutter the session is itself the object called. A Shift press is (session, {}, 65505, 1) for the
// portal and (65505, true) for mutter. True means the call was queued or handed to the bus, not
// that the desktop acted on it.
bool RemoteDesktopSession::send(const QString& method, const QVariantList& arguments) {
  if (state_ != State::started) return false;
  const bool portal = transport_ == Transport::portal;
  QDBusMessage message = QDBusMessage::createMethodCall(
      portal ? QString(kPortalService) : QString(kMutterRemoteDesktop), portal ? QString(kPortalPath) : session_,
      portal ? QString(kPortalRemoteDesktop) : QString::fromLatin1("org.gnome.Mutter.RemoteDesktop.Session"), method);
  QVariantList all;
  if (portal) all << QVariant::fromValue(QDBusObjectPath(session_)) << QVariantMap{};
  all << arguments;
  message.setArguments(all);
  if (!portal) return bus_.send(message);
  // The portal handles each call on a thread of its own, so calls sent one after another can
  // reach the desktop in another order: a key let go before it is pressed stays down, and the
  // desktop repeats it or holds its Shift. Each call waits for the one before it to be answered.
  queued_.push_back(std::move(message));
  if (!sending_) sendNext();
  return true;
}

// Runs when a call is posted while none is under way, and again after each answer. With A and B
// posted, A goes out and B waits; A's answer sends B, and B's answer finds the queue empty and
// sets sending_ to false, so the next send() starts it again.
void RemoteDesktopSession::sendNext() {
  sending_ = !queued_.empty();
  if (!sending_) return;
  const QDBusMessage message = std::move(queued_.front());
  queued_.pop_front();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, int(std::chrono::milliseconds(kStep).count())), this);
  // An error or a timeout also counts as finished, so a call without an answer delays the queue by
  // at most kStep and does not stop it. The watcher belongs to this object and goes with it.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    // Deleted later, as this runs inside the watcher's own signal.
    done->deleteLater();
    sendNext();
  });
}

// D-Bus matches argument types exactly, hence the casts: the portal takes a signed keysym and an
// unsigned 1 or 0, mutter an unsigned keysym and a boolean.
bool RemoteDesktopSession::keysym(std::uint32_t keysym, bool down) {
  if (transport_ == Transport::portal) return send("NotifyKeyboardKeysym", {int(keysym), std::uint32_t(down)});
  return send("NotifyKeyboardKeysym", {keysym, down});
}

// Both services take the button as a signed integer; only the type of the pressed flag differs.
bool RemoteDesktopSession::button(std::uint32_t evdevButton, bool down) {
  if (transport_ == Transport::portal) return send("NotifyPointerButton", {int(evdevButton), std::uint32_t(down)});
  return send("NotifyPointerButton", {int(evdevButton), down});
}

bool RemoteDesktopSession::axisDiscrete(std::uint32_t axis, int steps) {
  return send("NotifyPointerAxisDiscrete", {axis, steps});
}

// Turns a global point into one on the stream. With an area at x 1920 and 2560 wide, x 2000
// becomes 80, and x 5000 becomes 3080, held to the last column, 2559.
bool RemoteDesktopSession::motionAbsolute(Point to) {
  if (!stream_) return false;
  const Rect& area = stream_->area;
  // The inner max keeps the upper bound from falling below 0 for an empty area, which std::clamp
  // does not allow.
  const double x = std::clamp(to.x - area.x, 0.0, std::max(0.0, area.width - 1));
  const double y = std::clamp(to.y - area.y, 0.0, std::max(0.0, area.height - 1));
  if (transport_ == Transport::portal) return send("NotifyPointerMotionAbsolute", {portalStream_, x, y});
  return send("NotifyPointerMotionAbsolute", {streamPath_, x, y});
}

}  // namespace kestro::platform
