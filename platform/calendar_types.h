#pragma once
// The plain values of the calendar service (see platform/calendar.h). No Qt here: the Evolution
// Data Server backend, which must not see Qt's keywords, works with these too.

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestro::platform {

enum class CalendarEntity { events, reminders };

struct CalendarAccess {
  enum class Kind { granted, denied, failed };
  Kind kind = Kind::denied;
  std::string error;  // failed only: why the request itself failed

  static CalendarAccess granted() { return {Kind::granted, {}}; }
  static CalendarAccess denied() { return {Kind::denied, {}}; }
  static CalendarAccess failed(std::string error) { return {Kind::failed, std::move(error)}; }
};

// What a backend call that did not work says, as a plain sentence fragment ("the calendar
// backend isn't running").
struct CalendarError {
  std::string message;
  friend bool operator==(const CalendarError&, const CalendarError&) = default;
};

template <class T>
using CalendarResult = std::variant<T, CalendarError>;

struct CalendarEvent {
  std::string id;
  std::string title;  // may be empty
  std::chrono::system_clock::time_point start;
  std::chrono::system_clock::time_point end;
  std::string notes;
  // One occurrence of a repeating event: `id` names this occurrence only, and removing it leaves
  // the rest of the series.
  bool isOccurrence = false;
  friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

// A due moment as the user's calendar keeps it: wall-clock fields in the user's zone.
struct DueComponents {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  friend bool operator==(const DueComponents&, const DueComponents&) = default;
};

struct Reminder {
  std::string id;
  std::string title;  // may be empty
  std::optional<DueComponents> due;
  bool completed = false;
  friend bool operator==(const Reminder&, const Reminder&) = default;
};

struct NewEvent {
  std::string title;
  std::chrono::system_clock::time_point start;
  std::chrono::system_clock::time_point end;
  std::string notes;  // empty: none
};

struct NewReminder {
  std::string title;
  std::optional<DueComponents> due;
};

}  // namespace kestro::platform
