#pragma once
// Judges money spent against a budget: fine, close to the budget, or at it. A budget of 0 or
// less means "no budget" and never warns or caps.

namespace kestro {

struct SpendVerdict {
  enum class Kind { ok, softWarn, capped };
  Kind kind = Kind::ok;
  double spent = 0;  // softWarn and capped only
  double cap = 0;    // softWarn and capped only

  static SpendVerdict ok() { return {}; }
  static SpendVerdict softWarn(double spent, double cap) { return {Kind::softWarn, spent, cap}; }
  static SpendVerdict capped(double spent, double cap) { return {Kind::capped, spent, cap}; }
  bool isCapped() const { return kind == Kind::capped; }

  friend bool operator==(const SpendVerdict&, const SpendVerdict&) = default;
};

namespace SpendPolicy {

// capped at or over the cap; softWarn at or over cap * warnRatio; ok otherwise or without a cap.
SpendVerdict verdict(double spent, double cap, double warnRatio);

}  // namespace SpendPolicy
}  // namespace kestro
