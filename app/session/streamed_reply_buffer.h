#pragma once
// Carries the text a model streams to the caption: every delta is appended under a lock, and at
// most one flush is pending at a time, so a burst of deltas costs one main-thread update that
// publishes the whole text so far. A flush that runs after its buffer is gone does nothing.
//
//   auto buffer = StreamedReplyBuffer::create(scheduler);
//   if (buffer->append(delta)) markFirstText();
//   buffer->scheduleFlush([](const std::string& text) { caption = text; });

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kestro {

class Scheduler;

class StreamedReplyBuffer : public std::enable_shared_from_this<StreamedReplyBuffer> {
 public:
  using Flush = std::function<void(const std::string& text)>;

  static std::shared_ptr<StreamedReplyBuffer> create(Scheduler& scheduler);

  // Appends the delta; true when the buffer was empty before it. Any thread.
  bool append(std::string_view delta);
  // Queues one flush on the scheduler unless one is pending already; the pending flush carries
  // every delta appended before it runs. Called on the scheduler's thread (the model service
  // delivers deltas on the main thread), where the flush runs too.
  void scheduleFlush(Flush flush);

  std::string text() const;

 private:
  explicit StreamedReplyBuffer(Scheduler& scheduler) : scheduler_(scheduler) {}

  Scheduler& scheduler_;
  mutable std::mutex lock_;
  std::string text_;
  bool flushScheduled_ = false;
};

}  // namespace kestro
