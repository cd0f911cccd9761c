#pragma once
// The ICU zone for an IANA zone id, shared by core/text's date sources (internal: it brings in
// ICU's header).

#include <unicode/timezone.h>

#include <memory>
#include <string_view>

namespace kestro::text {

// The zone named by `zoneId`; the empty id means the system's zone, an unknown id reads as UTC.
std::unique_ptr<icu::TimeZone> icuTimeZone(std::string_view zoneId);

}  // namespace kestro::text
