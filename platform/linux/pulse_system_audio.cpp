/*
 * Answers questions about the default output and the input devices by asking the sound server and
 * blocking for the reply. Each method makes a PulseConnection, looks up the default sink or the
 * sources through the helpers here, and then reads or changes what it found. Reply callbacks run
 * inside finish() on the calling thread, so they write to plain locals without a lock. One
 * connection's two seconds cover connecting and all its questions together. A server that does not
 * answer gives an empty result or false.
 */
#include "platform/linux/pulse_system_audio.h"

#include "platform/linux/pulse_connection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace kestro::platform {

namespace {

// A copy of what the server reported, because the info structures are valid only during their
// callback.
struct DefaultSink {
  std::string name;
  pa_cvolume volume{};
  bool muted = false;
  std::string bus;
};

// Takes two questions: the server info gives only the default sink's name, and the sink is then
// looked up by it.
std::optional<DefaultSink> defaultSink(PulseConnection& connection) {
  if (!connection.ready()) return std::nullopt;
  std::optional<std::string> name;
  auto onServer = [](pa_context*, const pa_server_info* info, void* data) {
    auto* out = static_cast<std::optional<std::string>*>(data);
    // An empty name counts as no default sink.
    if (info && info->default_sink_name && *info->default_sink_name) *out = info->default_sink_name;
  };
  if (!connection.finish(pa_context_get_server_info(connection.context(), onServer, &name)) || !name)
    return std::nullopt;
  std::optional<DefaultSink> sink;
  auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* out = static_cast<std::optional<DefaultSink>*>(data);
    // The server ends the reply with a call that has eol set and no info; it must not overwrite
    // the sink already stored.
    if (eol != 0 || !info) return;
    const char* bus = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_BUS);
    *out = DefaultSink{info->name ? info->name : "", info->volume, info->mute != 0, bus ? bus : ""};
  };
  if (!connection.finish(pa_context_get_sink_info_by_name(connection.context(), name->c_str(), onSink, &sink)))
    return std::nullopt;
  // Still empty when the question ended without a sink, for instance because it vanished after its
  // name was read.
  return sink;
}

}  // namespace

std::optional<float> PulseSystemAudio::outputVolume() {
  PulseConnection connection;
  auto sink = defaultSink(connection);
  if (!sink || !pa_cvolume_valid(&sink->volume)) return std::nullopt;
  // The loudest channel stands for the whole: channels at 32768 and 65536 (PA_VOLUME_NORM) give
  // 1.0. A sink amplified beyond the norm gives more than 1.0. Mute is not considered here.
  return static_cast<float>(pa_cvolume_max(&sink->volume)) / static_cast<float>(PA_VOLUME_NORM);
}

bool PulseSystemAudio::isOutputVolumeSettable() {
  PulseConnection connection;
  auto sink = defaultSink(connection);
  // Tells only that there is a sink with a valid volume; nothing is tried out on it.
  return sink && pa_cvolume_valid(&sink->volume);
}

bool PulseSystemAudio::setOutputVolume(float volume) {
  PulseConnection connection;
  auto sink = defaultSink(connection);
  if (!sink || !pa_cvolume_valid(&sink->volume)) return false;
  // NaN is caught first because std::clamp would pass it through to the rounding. A volume of 1.7
  // becomes 1.0, so this never amplifies.
  const float kept = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
  const auto target = static_cast<pa_volume_t>(std::lround(kept * static_cast<float>(PA_VOLUME_NORM)));
  pa_cvolume levels = sink->volume;
  // Scaling keeps the balance between channels; a silent volume has no balance to keep.
  if (pa_cvolume_max(&levels) == PA_VOLUME_MUTED) {
    pa_cvolume_set(&levels, levels.channels, target);
  } else {
    // The loudest channel gets the target and the others follow in proportion: 65536 and 32768
    // scaled to 32768 become 32768 and 16384.
    pa_cvolume_scale(&levels, target);
  }
  bool accepted = false;
  auto onDone = [](pa_context*, int success, void* data) { *static_cast<bool*>(data) = success != 0; };
  // finish() only says that the operation ended; whether the server agreed is in `accepted`.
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

namespace {

struct SourceEntry {
  std::string name;
  std::uint32_t index = PA_INVALID_INDEX;
  bool isMonitor = false;
  std::string formFactor;
  std::string bus;
};

// The connection must be ready, which the callers check first, directly or through
// defaultSourceName(). An empty list means the server has no sources, while no list means the
// question failed.
std::optional<std::vector<SourceEntry>> sources(PulseConnection& connection) {
  std::vector<SourceEntry> list;
  auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* data) {
    if (eol != 0 || !info) return;
    SourceEntry entry;
    entry.name = info->name ? info->name : "";
    entry.index = info->index;
    entry.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    // A missing property leaves the field empty, which builtInInputDevice() treats differently
    // from a known form factor.
    if (const char* v = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_FORM_FACTOR)) entry.formFactor = v;
    if (const char* v = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_BUS)) entry.bus = v;
    static_cast<std::vector<SourceEntry>*>(data)->push_back(std::move(entry));
  };
  if (!connection.finish(pa_context_get_source_info_list(connection.context(), onSource, &list))) return std::nullopt;
  return list;
}

}  // namespace

bool PulseSystemAudio::hasInputDevice() {
  PulseConnection connection;
  auto name = defaultSourceName(connection);
  if (!name) return false;
  auto list = sources(connection);
  if (!list) return false;
  // The server can name a default source that is not in its list, so the name alone is not enough.
  // A monitor that is the default counts too.
  for (const auto& entry : *list)
    if (entry.name == *name) return true;
  return false;
}

bool PulseSystemAudio::inputInUseElsewhere() {
  PulseConnection connection;
  auto name = defaultSourceName(connection);
  if (!name) return false;
  auto list = sources(connection);
  if (!list) return false;
  // Record streams refer to their source by index, so the default's name is first turned into one.
  std::uint32_t index = PA_INVALID_INDEX;
  for (const auto& entry : *list)
    if (entry.name == *name) index = entry.index;
  if (index == PA_INVALID_INDEX) return false;
  struct Search {
    std::uint32_t source;
    std::string ownPid;
    bool found = false;
  } search{index, std::to_string(::getpid())};
  auto onOutput = [](pa_context*, const pa_source_output_info* info, int eol, void* data) {
    auto* s = static_cast<Search*>(data);
    if (eol != 0 || !info || info->source != s->source) return;
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    // A stream that gives no process id counts as another process's.
    if (!pid || s->ownPid != pid) s->found = true;
  };
  // A failed question reads as not in use.
  if (!connection.finish(pa_context_get_source_output_info_list(connection.context(), onOutput, &search))) return false;
  return search.found;
}

std::optional<std::string> PulseSystemAudio::builtInInputDevice() {
  PulseConnection connection;
  if (!connection.ready()) return std::nullopt;
  auto list = sources(connection);
  if (!list) return std::nullopt;
  for (const auto& entry : *list) {
    if (entry.isMonitor) continue;
    if (entry.formFactor == "internal") return entry.name;
    // The bus counts only without a form factor: a "headset" on "pci" is passed over, and so is a
    // "usb" device that states none.
    if (entry.formFactor.empty() && (entry.bus == "pci" || entry.bus == "platform")) return entry.name;
  }
  return std::nullopt;
}

bool PulseSystemAudio::failOverToBuiltInInput() {
  auto builtIn = builtInInputDevice();
  if (!builtIn) return false;
  // Opened after the lookup's own connection has closed, with a fresh two seconds, so the whole
  // call can take about twice the usual limit.
  PulseConnection connection;
  auto current = defaultSourceName(connection);
  // False means that no switch was made, also when the built-in device is already the default. An
  // unknown current default does not prevent the switch.
  if (current && *current == *builtIn) return false;
  bool accepted = false;
  auto onDone = [](pa_context*, int success, void* data) { *static_cast<bool*>(data) = success != 0; };
  if (!connection.finish(pa_context_set_default_source(connection.context(), builtIn->c_str(), onDone, &accepted)))
    return false;
  return accepted;
}

bool PulseSystemAudio::isOutputBluetooth() {
  PulseConnection connection;
  auto sink = defaultSink(connection);
  // A sink without a bus property has an empty one here, so it gives false, as does having no
  // sink.
  return sink && sink->bus == "bluetooth";
}

std::optional<std::string> PulseSystemAudio::defaultInputDevice() {
  PulseConnection connection;
  return defaultSourceName(connection);
}

bool PulseSystemAudio::setDefaultInputDevice(const std::string& name) {
  PulseConnection connection;
  if (!connection.ready()) return false;
  auto list = sources(connection);
  // An unknown name is turned down here, before the server is asked to change anything.
  if (!list || std::none_of(list->begin(), list->end(), [&](const SourceEntry& e) { return e.name == name; }))
    return false;
  bool accepted = false;
  auto onDone = [](pa_context*, int success, void* data) { *static_cast<bool*>(data) = success != 0; };
  if (!connection.finish(pa_context_set_default_source(connection.context(), name.c_str(), onDone, &accepted)))
    return false;
  return accepted;
}

// The object holds no connection, so making one does not contact the server.
std::unique_ptr<SystemAudio> makeSystemAudio() { return std::make_unique<PulseSystemAudio>(); }

}  // namespace kestro::platform
