// The account service's replies (a proxy or portal page included) and the stored session:
// envelopes, session records, usage figures and their dates, realtime secrets, session hints.
#include <nlohmann/json.hpp>

#include "core/account/account_envelope.h"
#include "core/account/managed_session.h"
#include "core/account/managed_usage_meters.h"
#include "core/account/realtime_client_secret.h"
#include "core/account/session_hint.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view input = kestro::fuzz::text(data, size);
  const auto envelope = kestro::AccountEnvelope::parse(input);
  const auto auth = kestro::AccountEnvelope::parseAuth(input);
  // The auth reading only ever refuses more.
  KESTRO_FUZZ_CHECK(!auth || envelope);
  if (auth && auth->data) KESTRO_FUZZ_CHECK(kestro::readAccountSessionData(*auth->data).has_value());

  (void)kestro::ManagedSession::parse(input);
  (void)kestro::SessionHint::decode(input);
  (void)kestro::MintReply::read(size > 0 ? 200 + data[0] % 300 : 200, input);
  if (const auto usage = kestro::ManagedUsageResponse::parse(input)) {
    if (const auto meters = kestro::ManagedUsageMeters::from(*usage)) (void)meters->resetDayPhrase();
  }
  if (const auto instant = kestro::ManagedUsageMeters::parseInternetDateTime(input))
    (void)kestro::ManagedUsageMeters{0, 0, 0, 0, instant}.resetDayPhrase();
  return 0;
}
