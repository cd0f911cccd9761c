/*
 * Collects streamed text under a lock and hands the whole of it to a callback through the
 * scheduler, with one flag keeping a second flush from being queued while one is pending.
 */
#include "app/session/streamed_reply_buffer.h"

#include "app/base/scheduler.h"

namespace kestro {

std::shared_ptr<StreamedReplyBuffer> StreamedReplyBuffer::create(Scheduler& scheduler) {
  return std::shared_ptr<StreamedReplyBuffer>(new StreamedReplyBuffer(scheduler));
}

bool StreamedReplyBuffer::append(std::string_view delta) {
  std::lock_guard guard(lock_);
  const bool wasEmpty = text_.empty();
  text_.append(delta);
  return wasEmpty;
}

void StreamedReplyBuffer::scheduleFlush(Flush flush) {
  {
    std::lock_guard guard(lock_);
    if (flushScheduled_) return;
    flushScheduled_ = true;
  }
  std::weak_ptr<StreamedReplyBuffer> weak = weak_from_this();
  scheduler_.after(0, [weak, flush = std::move(flush)] {
    std::shared_ptr<StreamedReplyBuffer> buffer = weak.lock();
    if (!buffer) return;
    std::string copy;
    {
      std::lock_guard guard(buffer->lock_);
      // Cleared under the same lock as the copy: a delta appended later finds no flush pending and
      // can queue its own, so it is not left unpublished.
      buffer->flushScheduled_ = false;
      copy = buffer->text_;
    }
    // Called after the lock is released; a callback that used this buffer would otherwise deadlock
    // on the non-recursive mutex.
    flush(copy);
  });
}

std::string StreamedReplyBuffer::text() const {
  std::lock_guard guard(lock_);
  return text_;
}

}  // namespace kestro
