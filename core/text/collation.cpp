/*
 * Compares names through an ICU collator built once per object, and writes byte counts as short
 * decimal sizes. Comparison has a fallback at each stage: the asked locale, then ICU's root
 * locale, then plain byte order.
 */
#include "core/text/collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <cmath>

#include "core/text/text.h"

namespace kestro::text {

struct StandardCollator::Impl {
  std::unique_ptr<icu::Collator> collator;
};

StandardCollator::StandardCollator(std::string_view localeId) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  // The view need not end in a null character, which icu::Locale expects, hence the copy.
  const icu::Locale locale = localeId.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeId).c_str());
  impl_->collator.reset(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status)) {
    // ICU calls do nothing when handed a status that already holds a failure, so it is reset
    // before the second attempt.
    status = U_ZERO_ERROR;
    impl_->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
  if (impl_->collator) {
    // Secondary strength: accents count, case does not.
    impl_->collator->setStrength(icu::Collator::SECONDARY);
    impl_->collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  }
}

// Defined here because destroying the unique_ptr needs the complete Impl.
StandardCollator::~StandardCollator() = default;

int StandardCollator::compare(std::string_view a, std::string_view b) const {
  if (impl_->collator) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = impl_->collator->compareUTF8(
        icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    // A tie and an ICU error both go on to the bytes: "File" and "file" tie here, then "F" (0x46)
    // sorts before "f" (0x66). Zero is returned only for identical bytes.
    if (U_SUCCESS(status) && r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
  }
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

namespace {

std::string trimmedDecimal(double value, int decimals) {
  std::string out = fixedDecimals(value, decimals);
  // Without a decimal point the zeros are significant: "100" must not become "1".
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  return out;
}

}  // namespace

std::string byteCountFileStyle(std::int64_t bytes) {
  if (bytes == 0) return "Zero KB";
  if (bytes < 0) return std::to_string(bytes) + " bytes";
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  struct Unit {
    const char* name;
    double size;
    int decimals;
  };
  static const Unit units[] = {{"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2}};
  const double value = static_cast<double>(bytes);
  for (std::size_t i = 0; i < std::size(units); ++i) {
    const Unit& unit = units[i];
    const double scaled = value / unit.size;
    const double factor = std::pow(10.0, unit.decimals);
    // Rounding comes before the unit is accepted: 1234567 bytes round to 1235 KB, too many, then
    // to 1.2 MB.
    const double rounded = std::round(scaled * factor) / factor;
    // 999.5 KB reads as 1 MB, not "1000 KB".
    if (rounded < 1000 || i + 1 == std::size(units)) {
      return trimmedDecimal(rounded, unit.decimals) + " " + unit.name;
    }
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace kestro::text
