/*
 * Carries out three tools as coroutines that turn a ToolCall into a succeeded or failed
 * ToolExecutionResult, and supplies two sources of screen PNGs. registerInto puts the handlers
 * into a table; a handler checks its arguments, uses one of the services it was given and answers
 * with a sentence. The screenshot tool goes through permission, path checks, capture and file
 * write in that order, so a refusal costs no capture. Expected failures come back as results or as
 * the string side of a variant.
 */
#include "app/tools/desktop_tools.h"

#include "core/text/iso_timestamp.h"
#include "core/fs/atomic_file.h"
#include "core/text/text.h"
#include "core/tools/mailto_builder.h"
#include "core/tools/path_safety.h"
#include "app/automation/screen_region_capture.h"
#include "platform/screens.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

namespace kestro {

namespace {

// The image is taken by reference, which holds because both callers co_await the task in the
// expression that makes it, so what they pass outlives the encoding.
QCoro::Task<std::variant<QByteArray, std::string>> pngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) co_return std::string("the capture could not be encoded as PNG");
  co_return bytes;
}

class QtScreenshotSource final : public ScreenshotSource {
 public:
  QCoro::Task<std::variant<QByteArray, std::string>> captureWholeScreenPNG() override {
    // With a plain QCoreApplication, or no application at all, the cast gives null and the caller
    // gets a sentence instead of a call into missing GUI state.
    QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen) co_return std::string("there is no screen to capture");
    // Window id 0 asks Qt for the whole screen rather than one window.
    const QPixmap pixmap = screen->grabWindow(0);
    if (pixmap.isNull()) co_return std::string("the screen could not be captured");
    co_return co_await pngOf(pixmap.toImage());
  }
};

class DesktopScreenshotSource final : public ScreenshotSource {
 public:
  DesktopScreenshotSource(ScreenRegionCapture& capture, const platform::Screens& screens)
      : capture_(capture), screens_(screens) {}

  QCoro::Task<std::variant<QByteArray, std::string>> captureWholeScreenPNG() override {
    // prepare has to finish before a capture is tried; a string from it is the reason to stop and
    // becomes the error.
    const std::optional<std::string> unready = co_await capture_.prepare();
    if (unready) co_return *unready;
    const auto screens = screens_.screens();
    if (screens.empty()) co_return std::string("there is no screen to capture");
    // The frame of the first listed screen is the area taken, so other screens are left out.
    const std::optional<ScreenRegionCapture::Native> shot = capture_.captureNative(screens.front().frame, false, false);
    if (!shot) co_return capture_.unavailableReason().value_or("the screen could not be captured");
    co_return co_await pngOf(shot->image);
  }

 private:
  ScreenRegionCapture& capture_;
  const platform::Screens& screens_;
};

}  // namespace

std::unique_ptr<ScreenshotSource> makeQtScreenshotSource() { return std::make_unique<QtScreenshotSource>(); }

std::unique_ptr<ScreenshotSource> makeDesktopScreenshotSource(ScreenRegionCapture& capture,
                                                             const platform::Screens& screens) {
  return std::make_unique<DesktopScreenshotSource>(capture, screens);
}

// Moving Services moves the preflight function, but its other members are references and go on
// naming the caller's objects, which must outlive this one.
DesktopTools::DesktopTools(Services services, ToolEnvironment environment)
    : services_(std::move(services)), env_(std::move(environment)) {}

// The handlers capture this, so the object must stay alive and in place while the table can call
// them. The call is moved into a by-value parameter and so survives suspension; the context is
// dropped, so a cancellation in it is not seen here.
void DesktopTools::registerInto(ToolHandlerTable& table) {
  table.set("compose_email", [this](ToolCall c, ToolCallContext) { return composeEmail(std::move(c)); });
  table.set("copy_to_clipboard", [this](ToolCall c, ToolCallContext) { return copyToClipboard(std::move(c)); });
  table.set("take_screenshot", [this](ToolCall c, ToolCallContext) { return takeScreenshot(std::move(c)); });
}

QCoro::Task<ToolExecutionResult> DesktopTools::composeEmail(ToolCall call) {
  const std::string to = ToolEnvironment::trimmedArgument(call, "to");
  // An empty recipient is allowed and gives a draft without an address; no value means that no
  // address could be built.
  const std::optional<std::string> address = MailtoBuilder::build(to, call.argument("subject"), call.argument("body"));
  if (!address) co_return ToolExecutionResult::failed(std::move(call), "Couldn't build a mailto URL from those parameters.");
  const bool opened = co_await services_.workspace.openURL(*address);
  if (!opened) co_return ToolExecutionResult::failed(std::move(call), "Couldn't open the default mail client.");
  const std::string target = to.empty() ? "an email draft" : "an email draft to " + to;
  co_return ToolExecutionResult::succeeded(std::move(call), "Opened " + target + " — review and click Send when ready.");
}

QCoro::Task<ToolExecutionResult> DesktopTools::copyToClipboard(ToolCall call) {
  // The text is not trimmed, so blanks count as content. This is a view, last read before call is
  // moved into the result.
  const std::string_view given = call.argument("text");
  if (given.empty()) co_return ToolExecutionResult::failed(std::move(call), "copy_to_clipboard needs non-empty 'text'.");
  const std::string copied = PathSafety::clampClipboardText(given, PathSafety::clipboardSizeCapBytes);
  // The clipboard keeps what it held unless the new text is really on it.
  if (!services_.clipboard.setText(copied))
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't write to the clipboard.");
  // Counted in characters: 60 are shown whole, while 61 become the first 57 and an ellipsis.
  const std::string preview = text::characterCount(copied) <= 60 ? copied : text::prefix(copied, 57) + "…";
  // Compared in bytes, so the note appears just when the clamp cut something off.
  const std::string suffix = copied.size() < given.size() ? " (truncated to 64 KB)" : "";
  co_return ToolExecutionResult::succeeded(std::move(call), "Copied: " + preview + suffix);
}

QCoro::Task<ToolExecutionResult> DesktopTools::takeScreenshot(ToolCall call) {
  // An empty std::function tests false, which skips the check.
  if (services_.preflight) {
    if (std::optional<std::string> refusal = services_.preflight("take_screenshot"))
      co_return ToolExecutionResult::failed(std::move(call), std::move(*refusal));
  }
  const std::string given = ToolEnvironment::trimmedArgument(call, "path");
  if (PathSafety::holdsControlCharacter(given))
    co_return ToolExecutionResult::failed(std::move(call), PathSafety::controlCharacterRefusal("take_screenshot", given));
  std::string path;
  const bool byDefault = given.empty();
  if (byDefault) {
    // Colons become hyphens in the file name: 15:00:00Z turns into 15-00-00Z.
    const std::string stamp = text::replaceAll(isoTimestamp(env_.clock->now()), ":", "-");
    path = env_.desktopFolder() + "/kestro-screenshot-" + stamp + ".png";
  } else {
    if (given.front() != '/' && given.front() != '~')
      co_return ToolExecutionResult::failed(std::move(call), "take_screenshot 'path' must be an absolute path.");
    // The path is checked as typed, before the tilde is expanded, so that the refusal can quote it
    // back.
    if (const auto rejection = PathSafety::validateScreenshotDestination(given, env_.home))
      co_return ToolExecutionResult::failed(std::move(call), PathSafety::message(*rejection, given));
    path = PathSafety::expandTilde(given, env_.home);
  }
  // Where the file really lands: a link on the way (the Desktop itself, say) may not carry it out.
  if (!PathSafety::isInsideHomeResolved(path, env_.home))
    co_return ToolExecutionResult::failed(std::move(call), "take_screenshot won't write outside your home directory.");

  const std::variant<QByteArray, std::string> captured = co_await services_.screenshots.captureWholeScreenPNG();
  if (const auto* error = std::get_if<std::string>(&captured))
    co_return ToolExecutionResult::failed(std::move(call), "Couldn't capture the screen: " + *error + ".");
  // The view below points into captured, which lives in the coroutine frame until the write is
  // done.
  const QByteArray& png = std::get<QByteArray>(captured);
  const std::string_view bytes(png.constData(), static_cast<std::size_t>(png.size()));

  // A new file only: a second default shot in the same second gets "-2", "-3"…, never replaces.
  const std::string stem = path.substr(0, path.size() - 4);
  // Only a default name moves on to further attempts. The stem drops the four characters of the
  // extension, so "shot.png" would be followed by "shot-2.png".
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string candidate = attempt == 1 ? path : stem + "-" + std::to_string(attempt) + ".png";
    // Whether the name is taken is learnt from the write itself, not from an earlier look that
    // could be out of date.
    const std::optional<fs::NewFileError> error = fs::writeNewFileAtomically(candidate, bytes, fs::FileMode::Default);
    if (!error) co_return ToolExecutionResult::succeeded(std::move(call), "Saved screenshot to " + candidate + ".");
    // Another name would not cure a different error, such as a failed write, so the loop ends
    // here.
    if (!error->alreadyExists) co_return ToolExecutionResult::failed(std::move(call), "Couldn't save the screenshot: " + error->message);
    if (!byDefault) co_return ToolExecutionResult::failed(std::move(call), PathSafety::message(PathSafety::ScreenshotPathRejection::existsAtPath, given));
  }
  // Reached when the plain name and "-2" to "-100" are all taken.
  co_return ToolExecutionResult::failed(std::move(call), "Couldn't save the screenshot: too many screenshots with the same name.");
}

}  // namespace kestro
