#pragma once
// A connection to the sound server: a plain libpulse main loop iterated by hand until the work is
// done, the server is gone or the time limit passes. Mostly one short connection for one question;
// a poll keeps one for many, giving each question its own time (`allow`). Internal to the
// PulseAudio backends.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kestro::platform {

inline constexpr auto kPulseCallLimit = std::chrono::seconds(2);

// One connection for one call: a plain main loop iterated by hand until the work is done, the
// server is gone or the time limit passes.
class PulseConnection {
 public:
  explicit PulseConnection(std::chrono::milliseconds limit = kPulseCallLimit) {
    loop_ = pa_mainloop_new();
    if (!loop_) return;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Kestro");
    context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "Kestro", props);
    pa_proplist_free(props);
    if (!context_) return;
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    deadline_ = std::chrono::steady_clock::now() + limit;
    ready_ = runUntil([this] {
      const pa_context_state_t state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    }) && pa_context_get_state(context_) == PA_CONTEXT_READY;
  }
  ~PulseConnection() {
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  bool ready() const { return ready_; }
  pa_context* context() const { return context_; }
  // Still connected, as far as the last iteration saw.
  bool usable() const { return ready_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }
  // The next questions get `limit` from now.
  void allow(std::chrono::milliseconds limit) { deadline_ = std::chrono::steady_clock::now() + limit; }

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

// The server's default sample format (its rate and channel count), or none.
inline std::optional<pa_sample_spec> defaultServerSampleFormat() {
  PulseConnection connection;
  if (!connection.ready()) return std::nullopt;
  std::optional<pa_sample_spec> sampleFormat;
  auto onServer = [](pa_context*, const pa_server_info* info, void* data) {
    if (info) *static_cast<std::optional<pa_sample_spec>*>(data) = info->sample_spec;
  };
  if (!connection.finish(pa_context_get_server_info(connection.context(), onServer, &sampleFormat))) return std::nullopt;
  return sampleFormat;
}

// The server's default source's name, or none (also when the connection is not ready).
inline std::optional<std::string> defaultSourceName(PulseConnection& connection) {
  if (!connection.ready()) return std::nullopt;
  std::optional<std::string> name;
  auto onServer = [](pa_context*, const pa_server_info* info, void* data) {
    auto* out = static_cast<std::optional<std::string>*>(data);
    if (info && info->default_source_name && *info->default_source_name) *out = info->default_source_name;
  };
  if (!connection.finish(pa_context_get_server_info(connection.context(), onServer, &name))) return std::nullopt;
  return name;
}

}  // namespace kestro::platform
