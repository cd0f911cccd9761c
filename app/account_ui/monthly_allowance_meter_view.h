#pragma once
// How much of the managed service's monthly allowance the account has used, as the account
// service reports it: still checking, the check failed, or the figures (the dollars used, and a
// bar tinted by how close they are to the allowance when there is one). A passive view, rebuilt
// from the usage model's meters and its failed flag; it never fetches. Main thread.

#include <QWidget>
#include <optional>
#include <string>

#include "core/account/managed_usage_meters.h"

class QLabel;
class QProgressBar;

namespace kestro {

class MonthlyAllowanceMeterView final : public QWidget {
  Q_OBJECT

 public:
  enum class Shown { checking, failed, figures };
  enum class Tint { accent, orange, red };

  MonthlyAllowanceMeterView(std::optional<ManagedUsageMeters> meters, bool failed, QWidget* parent = nullptr);
  void setUsage(std::optional<ManagedUsageMeters> meters, bool failed);

  Shown shown() const;
  // The figures block's parts (meaningful while figures are shown).
  std::string usedText() const;
  bool hasBar() const;
  double barValue() const;  // used ÷ allowance, clamped to 0…1
  Tint tint() const;

  // The tint for a use of `used` against `cap` (cap above zero).
  static Tint tintFor(double used, double cap);

 private:
  void refresh();

  std::optional<ManagedUsageMeters> meters_;
  bool failed_;
  QWidget* checking_ = nullptr;
  QWidget* failure_ = nullptr;
  QWidget* figures_ = nullptr;
  QLabel* used_ = nullptr;
  QProgressBar* bar_ = nullptr;
};

}  // namespace kestro
