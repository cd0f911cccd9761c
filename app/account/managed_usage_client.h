#pragma once
// Fetches the managed account's monthly figures: GET /api/usage with the session's bearer token
// and "Cache-Control: no-cache", 15-second time-out. Failures print a line starting with
// "Managed usage: " (an error answer's body cut to 512 bytes, the bearer token masked). Main
// thread.

#include <qcoro/qcorotask.h>

#include <string>

#include "app/account/account_service_endpoint.h"
#include "core/account/kestro_auth_error.h"
#include "core/account/managed_usage_meters.h"

namespace kestro {

struct UsageFetchFailure {
  enum class Kind {
    httpStatus,   // a status outside 200-299 (`status`)
    network,      // sending failed (`message`)
    notSignedIn,  // no usable bearer token
    badPayload,   // an unreadable success answer, "success" not true, or an unusable address
  };
  Kind kind = Kind::badPayload;
  int status = 0;
  std::string message;
  friend bool operator==(const UsageFetchFailure&, const UsageFetchFailure&) = default;
};

class ManagedUsageClient {
 public:
  static constexpr std::string_view kPath = "/api/usage";
  static constexpr std::chrono::milliseconds kTimeout{15000};

  // The context's objects must outlive every call.
  explicit ManagedUsageClient(AccountServiceContext context);

  QCoro::Task<AccountResult<ManagedUsageResponse, UsageFetchFailure>> fetchDecoded() const;

 private:
  static QCoro::Task<AccountResult<ManagedUsageResponse, UsageFetchFailure>> fetch(AccountServiceContext context);
  AccountServiceContext context_;
};

}  // namespace kestro
