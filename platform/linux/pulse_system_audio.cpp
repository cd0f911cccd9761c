#include "platform/linux/pulse_system_audio.h"

#include "platform/linux/pulse_connection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>

namespace kestro::platform {

namespace {

struct DefaultSink {
  std::string name;
  pa_cvolume volume{};
  bool muted = false;
};

std::optional<DefaultSink> defaultSink(PulseConnection& connection) {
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
  PulseConnection connection;
  auto sink = defaultSink(connection);
  if (!sink || !pa_cvolume_valid(&sink->volume)) return std::nullopt;
  return static_cast<float>(pa_cvolume_max(&sink->volume)) / static_cast<float>(PA_VOLUME_NORM);
}

bool PulseSystemAudio::isOutputVolumeSettable() {
  PulseConnection connection;
  auto sink = defaultSink(connection);
  return sink && pa_cvolume_valid(&sink->volume);
}

bool PulseSystemAudio::setOutputVolume(float volume) {
  PulseConnection connection;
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
  PulseConnection connection;
  auto sink = defaultSink(connection);
  if (!sink) return std::nullopt;
  return sink->muted;
}

std::unique_ptr<SystemAudio> makeSystemAudio() { return std::make_unique<PulseSystemAudio>(); }

}  // namespace kestro::platform
