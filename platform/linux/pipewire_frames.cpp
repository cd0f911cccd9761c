#include "platform/linux/pipewire_frames.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace kestro::platform {

namespace {

// The formats of plain memory Qt reads as they are, and Qt's name for each.
std::optional<QImage::Format> qtFormat(spa_video_format format) {
  switch (format) {
    case SPA_VIDEO_FORMAT_BGRx: return QImage::Format_RGB32;
    case SPA_VIDEO_FORMAT_BGRA: return QImage::Format_ARGB32;
    case SPA_VIDEO_FORMAT_RGBx: return QImage::Format_RGBX8888;
    case SPA_VIDEO_FORMAT_RGBA: return QImage::Format_RGBA8888;
    default: return std::nullopt;
  }
}

}  // namespace

struct PipeWireFrames::State {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  spa_video_info_raw format{};
  bool hasFormat = false;

  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<QImage> frame;
  std::optional<std::string> failure;

  void fail(std::string why) {
    std::lock_guard lock(mutex);
    if (!failure) failure = std::move(why);
    arrived.notify_all();
  }

  static void stateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* self = static_cast<State*>(data);
    if (state == PW_STREAM_STATE_ERROR) self->fail(std::string("the screen's stream failed: ") + (error ? error : "no reason given"));
    if (state == PW_STREAM_STATE_UNCONNECTED) self->fail("the screen's stream ended");
  }

  static void paramChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* self = static_cast<State*>(data);
    if (id != SPA_PARAM_Format || !param) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0 || !qtFormat(info.format)) return;
    self->format = info;
    self->hasFormat = true;
    // Plain memory only, mapped for us.
    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* buffers = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    pw_stream_update_params(self->stream, &buffers, 1);
  }

  static void process(void* data) {
    auto* self = static_cast<State*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream);
    if (!buffer) return;
    const spa_buffer* b = buffer->buffer;
    if (self->hasFormat && b->n_datas > 0 && b->datas[0].data && b->datas[0].chunk && b->datas[0].chunk->size > 0) {
      const spa_data& d = b->datas[0];
      const int width = int(self->format.size.width), height = int(self->format.size.height);
      const int stride = d.chunk->stride > 0 ? d.chunk->stride : width * 4;
      const auto* bytes = static_cast<const uchar*>(d.data) + d.chunk->offset;
      if (width > 0 && height > 0 && std::size_t(stride) * std::size_t(height) <= d.maxsize - d.chunk->offset) {
        QImage picture(bytes, width, height, stride, *qtFormat(self->format.format));
        QImage copy = picture.copy();
        std::lock_guard lock(self->mutex);
        self->frame = std::move(copy);
        self->arrived.notify_all();
      }
    }
    pw_stream_queue_buffer(self->stream, buffer);
  }
};

PipeWireFrames::PipeWireFrames(std::uint32_t node, int fd) : state_(std::make_unique<State>()) {
  pw_init(nullptr, nullptr);
  State& s = *state_;
  s.loop = pw_thread_loop_new("kestro-screen", nullptr);
  if (!s.loop) {
    if (fd >= 0) ::close(fd);
    s.failure = "PipeWire could not be started";
    return;
  }
  s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
  pw_thread_loop_start(s.loop);
  pw_thread_loop_lock(s.loop);
  if (s.context) s.core = fd >= 0 ? pw_context_connect_fd(s.context, fd, nullptr, 0) : pw_context_connect(s.context, nullptr, 0);
  else if (fd >= 0) ::close(fd);
  if (!s.core) {
    s.failure = "PipeWire is not running in this session";
    pw_thread_loop_unlock(s.loop);
    return;
  }
  s.stream = pw_stream_new(s.core, "kestro-screen",
                           pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
                                             "Screen", nullptr));
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = &State::stateChanged;
    e.param_changed = &State::paramChanged;
    e.process = &State::process;
    return e;
  }();
  pw_stream_add_listener(s.stream, &s.listener, &events, &s);

  std::uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const spa_rectangle defaultSize = SPA_RECTANGLE(1280, 800), least = SPA_RECTANGLE(1, 1), most = SPA_RECTANGLE(16384, 16384);
  const spa_fraction noRate = SPA_FRACTION(0, 1), mostRate = SPA_FRACTION(1000, 1), defaultRate = SPA_FRACTION(30, 1);
  const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx,
                             SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &least, &most), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &noRate, &mostRate)));
  const int connected = pw_stream_connect(
      s.stream, PW_DIRECTION_INPUT, node,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), &format, 1);
  if (connected < 0) s.failure = "the screen's stream could not be joined";
  pw_thread_loop_unlock(s.loop);
}

PipeWireFrames::~PipeWireFrames() {
  State& s = *state_;
  if (s.loop) pw_thread_loop_stop(s.loop);
  if (s.stream) pw_stream_destroy(s.stream);
  if (s.core) pw_core_disconnect(s.core);
  if (s.context) pw_context_destroy(s.context);
  if (s.loop) pw_thread_loop_destroy(s.loop);
}

std::optional<std::string> PipeWireFrames::failure() const {
  std::lock_guard lock(state_->mutex);
  return state_->failure;
}

std::optional<QImage> PipeWireFrames::latest(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  state_->arrived.wait_for(lock, limit, [&] { return state_->frame.has_value() || state_->failure.has_value(); });
  return state_->frame;
}

}  // namespace kestro::platform
