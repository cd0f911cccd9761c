#pragma once
// Tells the account service what a managed realtime-voice conversation cost: POST
// /api/voice/realtime/usage {"usdMicros":N} with the session's bearer token, 15-second time-out.
// One attempt per report, sent in the background; a report that fails is lost (printed as
// "VoiceUsage: report failed: ..." or "VoiceUsage: report returned HTTP N."). Main thread.

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <string>

#include "app/account/account_service_endpoint.h"
#include "core/account/voice_usage_report.h"

namespace kestro {

class ManagedVoiceUsage {
 public:
  static constexpr std::string_view kPath = "/api/voice/realtime/usage";
  static constexpr std::chrono::milliseconds kTimeout{15000};

  // The context's objects must outlive every report.
  explicit ManagedVoiceUsage(AccountServiceContext context);

  // Reports `usd` (rounded up to micro-dollars, at most $20): reads the base address now, starts
  // the send and returns. Callers may drop the task; it runs to its end on its own. An amount
  // that is not finite or not above zero sends nothing.
  QCoro::Task<> report(double usd) const;

  static std::string requestBodyJSON(std::int64_t usdMicros) { return VoiceUsageReport::requestBodyJSON(usdMicros); }

 private:
  static QCoro::Task<> send(AccountServiceContext context, std::string base, std::int64_t usdMicros);
  AccountServiceContext context_;
};

}  // namespace kestro
