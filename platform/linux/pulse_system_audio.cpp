#include "platform/linux/pulse_system_audio.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>

namespace kestro::platform {

namespace {

constexpr auto kCallLimit = std::chrono::seconds(2);

struct DefaultSink {
  std::string name;
  pa_cvolume volume{};
  bool muted = false;
};

// One connection for one call: a plain main loop iterated by hand until the work is done, the
// server is gone or the time limit passes.
class Connection {
 public:
  Connection() {
    loop_ = pa_mainloop_new();
    if (!loop_) return;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Kestro");
    context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "Kestro", props);
    pa_proplist_free(props);
    if (!context_) return;
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    deadline_ = std::chrono::steady_clock::now() + kCallLimit;
    ready_ = runUntil([this] {
      const pa_context_state_t state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    }) && pa_context_get_state(context_) == PA_CONTEXT_READY;
  }
  ~Connection() {
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ready() const { return ready_; }
  pa_context* context() const { return context_; }

  // Iterates until `done` holds; false on the time limit or a lost server.
  bool runUntil(const std::function<bool()>& done) {
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (pa_mainloop_prepare(loop_, static_cast<int>(std::min<long long>(left.count(), 100'000))) < 0) return false;
      if (pa_mainloop_poll(loop_) < 0) return false;
      if (pa_mainloop_dispatch(loop_) < 0) return false;
      if (context_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return done();
    }
    return true;
  }

  // Runs an operation to its end; false when it could not be started or finished in time.
  bool finish(pa_operation* operation) {
    if (!operation) return false;
    const bool ok = runUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!ok) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return ok;
  }

 private:
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::chrono::steady_clock::time_point deadline_{};
  bool ready_ = false;
};

std::optional<DefaultSink> defaultSink(Connection& connection) {
  if (!connection.ready()) return std::nullopt;
  std::optional<std::string> name;
  auto onServer = [](pa_context*, const pa_server_info* info, void* data) {
    auto* out = static_cast<std::optional<std::string>*>(data);
    if (info && info->default_sink_name && *info->default_sink_name) *out = info->default_sink_name;
  };
  if (!connection.finish(pa_context_get_server_info(connection.context(), onServer, &name)) || !name)
    return std::nullopt;
  std::optional<DefaultSink> sink;
  auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* out = static_cast<std::optional<DefaultSink>*>(data);
    if (eol != 0 || !info) return;
    *out = DefaultSink{info->name ? info->name : "", info->volume, info->mute != 0};
  };
  if (!connection.finish(pa_context_get_sink_info_by_name(connection.context(), name->c_str(), onSink, &sink)))
    return std::nullopt;
  return sink;
}

}  // namespace

std::optional<float> PulseSystemAudio::outputVolume() {
  Connection connection;
  auto sink = defaultSink(connection);
  if (!sink || !pa_cvolume_valid(&sink->volume)) return std::nullopt;
  return static_cast<float>(pa_cvolume_max(&sink->volume)) / static_cast<float>(PA_VOLUME_NORM);
}

bool PulseSystemAudio::isOutputVolumeSettable() {
  Connection connection;
  auto sink = defaultSink(connection);
  return sink && pa_cvolume_valid(&sink->volume);
}

bool PulseSystemAudio::setOutputVolume(float volume) {
  Connection connection;
  auto sink = defaultSink(connection);
  if (!sink || !pa_cvolume_valid(&sink->volume)) return false;
  const float kept = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
  const auto target = static_cast<pa_volume_t>(std::lround(kept * static_cast<float>(PA_VOLUME_NORM)));
  pa_cvolume levels = sink->volume;
  // Scaling keeps the balance between channels; a silent volume has no balance to keep.
  if (pa_cvolume_max(&levels) == PA_VOLUME_MUTED) {
    pa_cvolume_set(&levels, levels.channels, target);
  } else {
    pa_cvolume_scale(&levels, target);
  }
  bool accepted = false;
  auto onDone = [](pa_context*, int success, void* data) { *static_cast<bool*>(data) = success != 0; };
  if (!connection.finish(
          pa_context_set_sink_volume_by_name(connection.context(), sink->name.c_str(), &levels, onDone, &accepted)))
    return false;
  return accepted;
}

std::optional<bool> PulseSystemAudio::isOutputMuted() {
  Connection connection;
  auto sink = defaultSink(connection);
  if (!sink) return std::nullopt;
  return sink->muted;
}

std::unique_ptr<SystemAudio> makeSystemAudio() { return std::make_unique<PulseSystemAudio>(); }

}  // namespace kestro::platform
