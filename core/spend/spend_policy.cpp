#include "core/spend/spend_policy.h"

namespace kestro::SpendPolicy {

SpendVerdict verdict(double spent, double cap, double warnRatio) {
  if (!(cap > 0)) return SpendVerdict::ok();  // also a cap that is not a number
  if (spent >= cap) return SpendVerdict::capped(spent, cap);
  if (spent >= cap * warnRatio) return SpendVerdict::softWarn(spent, cap);
  return SpendVerdict::ok();
}

}  // namespace kestro::SpendPolicy
