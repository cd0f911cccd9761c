/*
 * Turns one application action into a call on a media player, the file manager or the workspace,
 * and reports the outcome as a sentence. run() picks the route: media() for the two player apps,
 * reveal() for a file path, and a plain refusal for the rest. Both routes await their service and
 * then map the status it answers with to a result. Each has one fallback: play can launch Spotify
 * and send its command again, and reveal() can open the containing folder instead.
 */
#include "app/automation/apple_script_bridge.h"

#include "core/text/text.h"
#include "core/tools/path_safety.h"

#include <QUrl>

#include <filesystem>

namespace kestro {

namespace {

using platform::MediaCommand;
using Status = platform::MediaPlayerAnswer::Status;

AppleScriptBridgeResult failed(const std::string& app, const std::string& detail) {
  return {false, "Couldn't complete that in " + app + ": " + detail};
}

AppleScriptBridgeResult tooSlow(const std::string& app) { return {false, app + " didn't respond in time, so I stopped."}; }

struct MediaAction {
  MediaCommand command;
  std::string refusal;  // "<App> can't " + this + " right now."
};

// An action outside these five gives nullopt, which media() turns into the "isn't available"
// answer. "now_playing" is one of those, so media() has to handle it before calling this.
std::optional<MediaAction> mediaAction(const std::string& action) {
  if (action == "play") return MediaAction{MediaCommand::play, "play"};
  if (action == "pause") return MediaAction{MediaCommand::pause, "pause"};
  if (action == "playpause") return MediaAction{MediaCommand::playPause, "play or pause"};
  if (action == "next_track") return MediaAction{MediaCommand::next, "skip to the next track"};
  if (action == "previous_track") return MediaAction{MediaCommand::previous, "go back a track"};
  return std::nullopt;
}

std::string doneSentence(MediaCommand command, const std::string& app) {
  switch (command) {
    case MediaCommand::play: return app + " is playing.";
    case MediaCommand::pause: return "Paused " + app + ".";
    case MediaCommand::playPause: return "Toggled playback in " + app + ".";
    case MediaCommand::next: return "Skipped to the next track in " + app + ".";
    case MediaCommand::previous: return "Went back a track in " + app + ".";
  }
  return "Done.";
}

// "Title — Artist, Artist"; a track without a title goes by its file's name.
std::string trackLine(const platform::MediaTrack& track) {
  std::string title = text::trimmed(track.title);
  if (title.empty() && !track.url.empty())
    title = QUrl(QString::fromStdString(track.url)).fileName().toStdString();
  if (title.empty()) title = "Untitled";
  if (track.artists.empty()) return title;
  return title + " — " + text::join(track.artists, ", ");
}

}  // namespace

QCoro::Task<AppleScriptBridgeResult> AppleScriptBridge::run(AppleScriptOperation operation,
                                                             std::vector<std::string> argv) {
  if (operation.app == "music" || operation.app == "spotify") co_return co_await media(std::move(operation));
  // The emptiness test has to come before argv.front(), which is undefined on an empty vector. A
  // reveal without a path therefore ends in the refusal below.
  if (operation.app == "finder" && operation.action == "reveal" && !argv.empty())
    co_return co_await reveal(std::move(argv.front()));
  co_return AppleScriptBridgeResult{false, operation.appDisplayName + " isn't available on Linux, so I can't do that."};
}

QCoro::Task<AppleScriptBridgeResult> AppleScriptBridge::media(AppleScriptOperation operation) {
  // The reference stays valid across every co_await because `operation` is taken by value and so
  // lives in the coroutine frame.
  const std::string& app = operation.appDisplayName;
  // The music app is whichever player the user listens to; Spotify is addressed by name.
  const std::string player = operation.app == "spotify" ? "spotify" : "";
  const std::string notOpen = app + " isn't open right now.";

  if (operation.action == "now_playing") {
    const platform::MediaPlayerAnswer answer = co_await services_.players.read(player);
    switch (answer.status) {
      case Status::done:
        co_return AppleScriptBridgeResult{true, answer.playing ? trackLine(answer.track)
                                                               : app + " is open but nothing is playing."};
      // A closed player counts as a successful answer, here and for the commands below: ok is true
      // and the sentence states the fact.
      case Status::notRunning: co_return AppleScriptBridgeResult{true, notOpen};
      case Status::timedOut: co_return tooSlow(app);
      case Status::refused:
      case Status::failed: co_return failed(app, answer.error);
    }
  }

  const std::optional<MediaAction> action = mediaAction(operation.action);
  if (!action) co_return AppleScriptBridgeResult{false, app + " isn't available on Linux, so I can't do that."};
  platform::MediaPlayerAnswer answer = co_await services_.players.command(player, action->command);
  // Play starts Spotify when it isn't running, then plays once it is on the bus.
  if (answer.status == Status::notRunning && operation.app == "spotify" && action->command == MediaCommand::play) {
    // The call returns a failure text, so an empty optional means the launch went through.
    const std::optional<std::string> launchFailure = co_await services_.workspace.openApplication(app);
    if (launchFailure) co_return failed(app, *launchFailure);
    // A launched player can't take commands until it appears, so the wait comes before the second
    // command and is bounded by kLaunchLimit, 10 seconds.
    const bool appeared = co_await services_.players.waitFor(player, kLaunchLimit);
    if (!appeared) co_return tooSlow(app);
    // The second answer replaces the first, so the switch below reports on the command sent after
    // the launch. There is no further retry: if the player is gone again, the result is the "isn't
    // open" sentence.
    answer = co_await services_.players.command(player, action->command);
  }
  switch (answer.status) {
    case Status::done: co_return AppleScriptBridgeResult{true, doneSentence(action->command, app)};
    case Status::notRunning: co_return AppleScriptBridgeResult{true, notOpen};
    case Status::refused: co_return AppleScriptBridgeResult{false, app + " can't " + action->refusal + " right now."};
    case Status::timedOut: co_return tooSlow(app);
    case Status::failed: break;
  }
  co_return failed(app, answer.error);
}

QCoro::Task<AppleScriptBridgeResult> AppleScriptBridge::reveal(std::string path) {
  const std::string app = "the file manager";
  if (PathSafety::holdsControlCharacter(path))
    co_return AppleScriptBridgeResult{false, PathSafety::controlCharacterRefusal("run_app_action", path)};
  if (!text::startsWith(path, "/")) co_return failed(app, path + " isn't an absolute path.");
  std::error_code error;
  // The error_code overload reports a failed lookup by returning false instead of throwing, so
  // such a path gets the same answer as a missing one.
  if (!std::filesystem::exists(path, error)) co_return failed(app, "there's nothing at " + path + ".");

  const platform::FileManagerAnswer answer = co_await services_.fileManager.showItem(path);
  switch (answer.status) {
    case platform::FileManagerAnswer::Status::shown:
      co_return AppleScriptBridgeResult{true, "Revealed " + path + " in " + app + "."};
    case platform::FileManagerAnswer::Status::timedOut: co_return tooSlow("The file manager");
    case platform::FileManagerAnswer::Status::failed: co_return failed(app, answer.error);
    case platform::FileManagerAnswer::Status::noFileManager: break;
  }
  // No file manager takes the item itself: its folder goes to whatever opens folders here.
  const std::filesystem::path item = std::filesystem::path(text::standardizedPath(path));
  // "/home/a/b.txt" splits into the name "b.txt" and the folder "/home/a". A path without a last
  // component, such as "/", serves as both name and folder.
  const std::string name = item.has_filename() ? item.filename().string() : item.string();
  const std::string folder = item.has_filename() ? item.parent_path().string() : item.string();
  const std::string url = QUrl::fromLocalFile(QString::fromStdString(folder)).toString(QUrl::FullyEncoded).toStdString();
  const bool opened = co_await services_.workspace.openURL(url);
  if (!opened) co_return failed(app, "nothing here could open " + folder + ".");
  co_return AppleScriptBridgeResult{true, "Opened the folder " + folder + " — " + name + " is in it."};
}

}  // namespace kestro
