#pragma once
// What one agent satellite shows and what its buttons do: the thread (replacing it redraws the
// card) and eight callbacks, which the satellite controller installs. Main thread only.

#include <QObject>

#include <functional>

#include "core/threads/agent_thread.h"

namespace kestro {

class AgentSatelliteModel final : public QObject {
  Q_OBJECT
 public:
  explicit AgentSatelliteModel(AgentThread thread, QObject* parent = nullptr)
      : QObject(parent), thread_(std::move(thread)) {}

  const AgentThread& thread() const { return thread_; }
  void setThread(AgentThread thread) {
    thread_ = std::move(thread);
    emit threadChanged();
  }

  std::function<void(bool)> onHoverChange = [](bool) {};
  std::function<void()> onPause = [] {};
  std::function<void()> onResume = [] {};
  std::function<void()> onCancel = [] {};
  std::function<void()> onOpen = [] {};
  std::function<void()> onFollowUp = [] {};
  std::function<void()> onRetry = [] {};
  std::function<void()> onDone = [] {};

 signals:
  void threadChanged();

 private:
  AgentThread thread_;
};

}  // namespace kestro
