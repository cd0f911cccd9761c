#pragma once
// The windows of every client, as a wlroots compositor lists them to a client that asks (the
// foreign toplevel protocol, zwlr_foreign_toplevel_manager_v1): each one's title, application
// id and whether it is the active one. The protocol tells no process and no place: what is in
// front is told by its application id and title.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace kestro::platform {

class WaylandClient;

struct Toplevel {
  std::string title;
  std::string appId;
  bool activated = false;
  friend bool operator==(const Toplevel&, const Toplevel&) = default;
};

class ForeignToplevels {
 public:
  // Called on the main thread whenever the active window changes (absent: none is active).
  using Handler = std::function<void(const std::optional<Toplevel>&)>;
  ForeignToplevels(std::shared_ptr<WaylandClient> client, Handler onActivated);
  ~ForeignToplevels();
  ForeignToplevels(const ForeignToplevels&) = delete;
  ForeignToplevels& operator=(const ForeignToplevels&) = delete;

  // The compositor lists its windows to Kestro.
  bool isAvailable() const { return manager_ != nullptr; }
  std::optional<Toplevel> activated() const;
  std::size_t count() const { return handles_.size(); }

  // One window and the protocol's listener for it.
  struct Handle;

 private:
  static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1*);
  static void finished(void* data, zwlr_foreign_toplevel_manager_v1*);
  void changed();

  std::shared_ptr<WaylandClient> client_;
  Handler onActivated_;
  zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
  std::map<zwlr_foreign_toplevel_handle_v1*, std::unique_ptr<Handle>> handles_;
  std::optional<Toplevel> lastActivated_;
};

}  // namespace kestro::platform
