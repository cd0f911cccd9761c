#include "platform/linux/foreign_toplevels.h"

#include <wayland-client.h>

#include "platform/linux/wayland_client.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace kestro::platform {

// One window: what the compositor has sent of it, and what it sends until its next `done`.
struct ForeignToplevels::Handle {
  ForeignToplevels* owner = nullptr;
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  Toplevel shown;
  Toplevel pending;

  static void title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
    static_cast<Handle*>(data)->pending.title = title ? title : "";
  }
  static void appId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* id) {
    static_cast<Handle*>(data)->pending.appId = id ? id : "";
  }
  static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    auto* self = static_cast<Handle*>(data);
    self->pending.activated = false;
    const auto* begin = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i)
      if (begin[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) self->pending.activated = true;
  }
  static void done(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* self = static_cast<Handle*>(data);
    self->shown = self->pending;
    self->owner->changed();
  }
  static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<Handle*>(data);
    ForeignToplevels* owner = self->owner;
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    owner->handles_.erase(handle);
    owner->changed();
  }
  static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
};

namespace {
const zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
    &ForeignToplevels::Handle::title,       &ForeignToplevels::Handle::appId, &ForeignToplevels::Handle::outputEnter,
    &ForeignToplevels::Handle::outputLeave, &ForeignToplevels::Handle::state, &ForeignToplevels::Handle::done,
    &ForeignToplevels::Handle::closed,      &ForeignToplevels::Handle::parent,
};
}  // namespace

ForeignToplevels::ForeignToplevels(std::shared_ptr<WaylandClient> client, Handler onActivated)
    : client_(std::move(client)), onActivated_(std::move(onActivated)) {
  if (!client_) return;
  manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(client_->bind(&zwlr_foreign_toplevel_manager_v1_interface, 3));
  if (!manager_) return;
  static const zwlr_foreign_toplevel_manager_v1_listener listener = {&ForeignToplevels::toplevel,
                                                                     &ForeignToplevels::finished};
  zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &listener, this);
  // The windows there already are sent at once; have them before the first question.
  client_->roundtrip();
}

ForeignToplevels::~ForeignToplevels() {
  for (auto& [handle, entry] : handles_) zwlr_foreign_toplevel_handle_v1_destroy(handle);
  handles_.clear();
  if (manager_) {
    zwlr_foreign_toplevel_manager_v1_stop(manager_);
    zwlr_foreign_toplevel_manager_v1_destroy(manager_);
  }
  if (client_) client_->flush();
}

void ForeignToplevels::toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
  auto* self = static_cast<ForeignToplevels*>(data);
  auto entry = std::make_unique<Handle>();
  entry->owner = self;
  entry->handle = handle;
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, entry.get());
  self->handles_[handle] = std::move(entry);
}

void ForeignToplevels::finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
  auto* self = static_cast<ForeignToplevels*>(data);
  zwlr_foreign_toplevel_manager_v1_destroy(manager);
  self->manager_ = nullptr;
}

std::optional<Toplevel> ForeignToplevels::activated() const {
  for (const auto& [handle, entry] : handles_)
    if (entry->shown.activated) return entry->shown;
  return std::nullopt;
}

void ForeignToplevels::changed() {
  const std::optional<Toplevel> now = activated();
  if (now == lastActivated_) return;
  lastActivated_ = now;
  if (onActivated_) onActivated_(now);
}

}  // namespace kestro::platform
