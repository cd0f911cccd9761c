#pragma once
// Prompt blocks shared by every agent loop: the installed Shortcuts, the connected-app router
// workflow, the one-line per-turn context and the realtime voice model's instructions. Pure: they
// read only their arguments. Every sentence here is part of the contract with the model.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::SessionPrompt {

// A point in time as wall-clock fields in a time zone and the zone's short name ("EDT",
// "GMT+2").
struct ZonedTime {
  int year = 1970;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  std::string zoneAbbreviation;
};

// "yyyy-MM-dd HH:mm zzz" with Latin digits and a 24-hour clock, whatever the user's locale.
std::string formatTime(const ZonedTime& time);

// The installed-Shortcuts block, or the empty string when no name is left after trimming.
std::string cacheableContext(const std::vector<std::string>& availableShortcuts);

// The connected-app workflow text when the router's search and execute tools are offered;
// otherwise the empty string.
std::string toolRouterGuidance(const std::vector<std::string>& toolNames);

// The longest outside value (application, window title, location) quoted into the context line.
inline constexpr std::size_t maxQuotedContextLength = 200;

// "[Current time: …] [Approximate location: …] [Frontmost app: …] [Current window: …]
// [Browser tab: …]" with only the parts whose values are present and not blank.
std::string turnContext(const ZonedTime& now, const std::optional<std::string>& frontmostApp,
                        const std::optional<std::string>& windowTitle,
                        const std::optional<std::string>& location,
                        const std::optional<std::string>& browserTabURL);

// The same for an instant in a time zone named by its IANA id ("America/New_York"; empty: the
// system's zone): the wall-clock fields and the zone's short name from the zone database (Latin
// digits whatever the locale: "EST", "GMT+5:30").
std::string turnContext(std::chrono::system_clock::time_point now, std::string_view timeZone,
                        const std::optional<std::string>& frontmostApp,
                        const std::optional<std::string>& windowTitle,
                        const std::optional<std::string>& location,
                        const std::optional<std::string>& browserTabURL);

// The realtime voice model's instructions.
extern const std::string_view realtimeVoiceDelegateBase;

}  // namespace kestro::SessionPrompt
