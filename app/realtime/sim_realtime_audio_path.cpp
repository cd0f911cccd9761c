#include "app/realtime/sim_realtime_audio_path.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace kestro {

QCoro::Task<RealtimeAudioPath::StartResult> SimRealtimeAudioPath::start(std::function<bool()> conversationStillRuns) {
  ++starts;
  std::optional<std::string> error;
  if (toHold_ > 0) {
    --toHold_;
    const quint64 ticket = ++nextTicket_;
    held_.emplace_back(ticket, std::nullopt);
    QPointer<SimRealtimeAudioPath> self(this);
    while (self && !self->outcomes_.count(ticket)) co_await qCoro(self.data(), &SimRealtimeAudioPath::released);
    if (!self) co_return StartResult{false, std::nullopt};
    error = self->outcomes_[ticket];
    self->outcomes_.erase(ticket);
  }
  if (error) co_return StartResult{false, error};
  if (!conversationStillRuns()) co_return StartResult{false, std::nullopt};
  co_return StartResult{true, std::nullopt};
}

void SimRealtimeAudioPath::release(std::optional<std::string> error) {
  if (held_.empty()) return;
  const quint64 ticket = held_.front().first;
  held_.pop_front();
  outcomes_[ticket] = std::move(error);
  emit released(ticket);
}

}  // namespace kestro
