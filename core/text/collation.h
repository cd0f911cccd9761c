#pragma once
// The order in which a file manager lists names: letters compared without regard to case,
// digits inside names compared by their value ("img2" before "img10"), in the user's locale.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kestro::text {

class StandardCollator {
 public:
  // `localeId` as ICU reads it ("en_US"); empty means the user's locale.
  explicit StandardCollator(std::string_view localeId = {});
  ~StandardCollator();
  StandardCollator(const StandardCollator&) = delete;
  StandardCollator& operator=(const StandardCollator&) = delete;

  // Negative, zero or positive as `a` sorts before, with or after `b`. Names that compare equal
  // (differing only in case) fall back to their bytes, so the order is total.
  int compare(std::string_view a, std::string_view b) const;
  bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A file size in decimal units the way file managers write it: "Zero KB", "1 byte",
// "532 bytes", "12 KB", "1.2 MB", "3.46 GB" (kilobytes whole, megabytes to one decimal,
// larger units to two; trailing zeros dropped).
std::string byteCountFileStyle(std::int64_t bytes);

}  // namespace kestro::text
