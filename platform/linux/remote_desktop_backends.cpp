/*
 * Three adapters let the rest of the program use a shared remote-desktop session as its source of
 * input events, its pointer and its screen capture. Each `ready()` waits for the session to start
 * and then answers from the state it finds. The posting calls start nothing and report failure by
 * returning false, whereas `grab()` starts an idle session without waiting for it. Screen frames
 * come through a PipeWire reader that is opened once the session has a stream and is then kept.
 */
#include "platform/linux/remote_desktop_backends.h"

#include <linux/input-event-codes.h>
#include <unistd.h>

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/text/text.h"
#include "platform/input_monitor.h"
#include "platform/linux/compositor_keymap.h"
#include "platform/linux/pipewire_frames.h"
#include "platform/linux/remote_desktop.h"
#include "platform/linux/virtual_keymap.h"

namespace kestro::platform {

namespace {

using namespace std::chrono_literals;

// How long a caller waits for the session: long enough for the user to answer the desktop's
// dialog; a later answer still starts it, for the next ask.
constexpr auto kConsentWait = 45s;

// An idle session gives no reason, because nothing has been asked of the user yet. No reason
// therefore doesn't mean that input or pictures can be had now: callers that need that also test
// for `started`.
std::optional<std::string> sessionReason(const RemoteDesktopSession& session, const char* what) {
  switch (session.state()) {
    case RemoteDesktopSession::State::idle:
    case RemoteDesktopSession::State::started: return std::nullopt;
    case RemoteDesktopSession::State::starting:
      return std::string("the desktop is still asking whether Kestro may use ") + what +
             " — answer its prompt, then ask again";
    case RemoteDesktopSession::State::refused:
      return session.failure().value_or("you declined at the desktop's prompt") +
             " (ask again to be asked again, and allow it in the desktop's dialog)";
    case RemoteDesktopSession::State::failed: return session.failure().value_or("the desktop's remote desktop failed");
  }
  return std::nullopt;
}

class RemoteDesktopInputEvents final : public InputEvents {
 public:
  RemoteDesktopInputEvents(std::shared_ptr<RemoteDesktopSession> session, std::shared_ptr<CompositorKeymap> layout,
                           std::function<bool(std::string_view)> insertText)
      : session_(std::move(session)), layout_(std::move(layout)), insertText_(std::move(insertText)) {}

  std::optional<std::string> unavailableReason() const override {
    return sessionReason(*session_, "the keyboard and pointer");
  }

  QCoro::Task<std::optional<std::string>> ready() override {
    co_await session_->ensureStarted(kConsentWait);
    // If the wait runs out with the dialog still open, the state is `starting` and the caller is
    // told to answer the prompt.
    co_return unavailableReason();
  }

  bool postButton(int button, bool down, int, Point at) override {
    // Buttons 0, 1 and 2 are left, right and middle; other numbers map to 0 and are refused.
    const std::uint32_t code = button == 0 ? BTN_LEFT : button == 1 ? BTN_RIGHT : button == 2 ? BTN_MIDDLE : 0;
    if (code == 0) return false;
    // A press moves the pointer first, so that it lands at `at`, and isn't sent if the move fails.
    // A release ignores `at` and happens wherever the pointer is.
    if (down && !session_->motionAbsolute(at)) return false;
    return session_->button(code, down);
  }

  bool postScroll(int verticalLines, int horizontalLines) override {
    // The desktop's axes grow down and right; ours up and left.
    bool ok = true;
    // `ok` comes last so that a failed vertical scroll neither stops the horizontal one nor is
    // forgotten. Three lines up arrive as 3 and go out as -3.
    if (verticalLines != 0) ok = session_->axisDiscrete(0, -verticalLines) && ok;
    if (horizontalLines != 0) ok = session_->axisDiscrete(1, -horizontalLines) && ok;
    return ok;
  }

  bool postKey(std::uint32_t keySym, bool down, std::uint32_t modifiers) override {
    return pressWithModifiers(keySym, down, modifiers,
                              [&](std::uint32_t sym, bool d) { return session_->keysym(sym, d); });
  }

  // Into a field on the accessibility bus the text goes through the bus, whatever the layout
  // (one way for every character keeps them in order: keys reach the application later than
  // the bus's insertion does); elsewhere as keys, where the layout has them.
  bool postText(std::string_view text) override {
    if (session_->state() != RemoteDesktopSession::State::started) return false;
    // Once the bus has taken the text, keying it too would enter it twice.
    if (insertText_ && insertText_(text)) return true;
    std::vector<std::uint32_t> keys;
    for (char32_t cp : text::toUtf32(text)) keys.push_back(keysymForCodePoint(cp));
    // The whole text is checked before the first key goes out, so one character without a key
    // refuses it all instead of leaving half of it typed.
    if (!layout_ || !std::all_of(keys.begin(), keys.end(), [&](std::uint32_t sym) { return layout_->hasKey(sym); }))
      return false;
    bool ok = true;
    // A failed character doesn't stop those after it, but the result is still false.
    for (std::uint32_t sym : keys) ok = session_->keysym(sym, true) && session_->keysym(sym, false) && ok;
    return ok;
  }

 private:
  std::shared_ptr<RemoteDesktopSession> session_;
  std::shared_ptr<CompositorKeymap> layout_;
  std::function<bool(std::string_view)> insertText_;
};

class RemoteDesktopPointer final : public Pointer {
 public:
  explicit RemoteDesktopPointer(std::shared_ptr<RemoteDesktopSession> session) : session_(std::move(session)) {}
  // Where the user's pointer is cannot be read on Wayland.
  bool isAvailable() const override { return false; }
  bool canMove() const override {
    return session_->state() == RemoteDesktopSession::State::started && session_->stream().has_value();
  }
  QCoro::Task<bool> ready() override {
    co_await session_->ensureStarted(kConsentWait);
    // Answers whether the pointer can be moved, since `isAvailable()` is false here even with a
    // started session.
    co_return canMove();
  }
  // The last point this object moved to, or a default `Point` before the first successful move;
  // the user's own movements don't show in it.
  Point position() override { return last_.value_or(Point{}); }
  bool isButtonDown(int) override { return false; }
  bool postMove(Point to) override {
    if (!session_->motionAbsolute(to)) return false;
    last_ = to;
    return true;
  }
  bool warp(Point to) override { return postMove(to); }

 private:
  std::shared_ptr<RemoteDesktopSession> session_;
  std::optional<Point> last_;
};

class StreamScreenCapture final : public ScreenCapture {
 public:
  explicit StreamScreenCapture(std::shared_ptr<RemoteDesktopSession> session) : session_(std::move(session)) {}

  std::optional<std::string> unavailableReason() const override {
    if (auto reason = sessionReason(*session_, "the screen")) return reason;
    if (session_->state() == RemoteDesktopSession::State::started && !session_->stream())
      return std::string("the desktop's remote desktop gave Kestro no stream of the screen");
    if (frames_) return frames_->failure();
    return std::nullopt;
  }

  QCoro::Task<std::optional<std::string>> ready() override {
    co_await session_->ensureStarted(kConsentWait);
    // The frame is dropped: the call opens the reader and allows it time, so that a failure can
    // show in the reason read next.
    if (join()) frames_->latest(3s);
    co_return unavailableReason();
  }

  // Nothing here is secret from the desktop's own picture.
  bool isSecureInputActive() override { return false; }

  bool capturesWithoutAsking() const override {
    // The state is tested too because an idle session has no reason either, yet would still have
    // to ask.
    return session_->state() == RemoteDesktopSession::State::started && !unavailableReason();
  }

  std::optional<QImage> grab(Rect region, bool, bool) override {
    // Only an idle session is started here, so a refusal doesn't bring the dialog back with each
    // grab.
    if (session_->state() == RemoteDesktopSession::State::idle) session_->ensureStarted(0ms);
    if (!join() || region.isEmpty()) return std::nullopt;
    const auto frame = frames_->latest(1s);
    const auto stream = session_->stream();
    // The empty-area test also keeps the division below from dividing by zero.
    if (!frame || frame->isNull() || !stream || stream->area.isEmpty()) return std::nullopt;
    // The frame shows the stream's area at the display's pixel density.
    const Rect& area = stream->area;
    // A frame 3840 pixels wide over an area 1920 points wide gives 2; the same scale serves both
    // axes.
    const double scale = frame->width() / area.width;
    const Rect part = region.intersected(area);
    // Sized for the whole region, even where it leaves the stream's area, and at least one pixel
    // each way: 1 point at scale 0.5 truncates to 0 and becomes 1.
    QImage picture(std::max(1, int(std::trunc(region.width * scale))), std::max(1, int(std::trunc(region.height * scale))),
                   QImage::Format_RGB32);
    picture.fill(Qt::black);
    if (!part.isEmpty()) {
      // With the area starting at x 1920, a region at x 1900 that is 100 wide, and scale 2, `part`
      // starts at 1920 and is 80 wide. Source x is 0 and its width 160, drawn at x 40 of a
      // 200-pixel picture, whose first 40 columns stay black.
      const QRect source(int(std::round((part.x - area.x) * scale)), int(std::round((part.y - area.y) * scale)),
                         int(std::round(part.width * scale)), int(std::round(part.height * scale)));
      QPainter painter(&picture);
      painter.drawImage(QPointF((part.x - region.x) * scale, (part.y - region.y) * scale), *frame, source);
    }
    return picture;
  }

 private:
  bool join() {
    if (frames_) return true;
    const auto stream = session_->stream();
    if (!stream) return false;
    // The reader gets a duplicate, leaving the session its own descriptor; a negative one is
    // passed on as -1.
    frames_ = std::make_unique<PipeWireFrames>(stream->node, stream->pipeWireFd >= 0 ? ::dup(stream->pipeWireFd) : -1);
    return true;
  }

  std::shared_ptr<RemoteDesktopSession> session_;
  std::unique_ptr<PipeWireFrames> frames_;
};

}  // namespace

// `layout` may be null and `insertText` empty; with neither, `postText()` refuses all text.
std::unique_ptr<InputEvents> makeRemoteDesktopInputEvents(std::shared_ptr<RemoteDesktopSession> session,
                                                          std::shared_ptr<CompositorKeymap> layout,
                                                          std::function<bool(std::string_view)> insertText) {
  return std::make_unique<RemoteDesktopInputEvents>(std::move(session), std::move(layout), std::move(insertText));
}

std::unique_ptr<Pointer> makeRemoteDesktopPointer(std::shared_ptr<RemoteDesktopSession> session) {
  return std::make_unique<RemoteDesktopPointer>(std::move(session));
}

std::unique_ptr<ScreenCapture> makeStreamScreenCapture(std::shared_ptr<RemoteDesktopSession> session) {
  return std::make_unique<StreamScreenCapture>(std::move(session));
}

}  // namespace kestro::platform
