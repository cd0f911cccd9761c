#pragma once
// Blocking access to Evolution Data Server's calendars (VEVENT) and task lists (VTODO) through
// libecal. No Qt in this header or its source: GLib's headers and Qt's keywords do not mix.
// One thread at a time; EvolutionCalendar runs every call on its own worker thread.
//
// An item's identifier is "<source uid>:<object uid>" (source uids hold no ":"); one occurrence
// of a repeating event is "<source uid>:<object uid>#<recurrence id>".

#include "platform/calendar_types.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro::platform {

class EdsCalendarStore {
 public:
  EdsCalendarStore();
  ~EdsCalendarStore();
  EdsCalendarStore(const EdsCalendarStore&) = delete;
  EdsCalendarStore& operator=(const EdsCalendarStore&) = delete;

  // Granted once the source registry answers; failed with its error otherwise. Evolution Data
  // Server has no permission of its own to refuse.
  CalendarAccess access();
  bool hasDefaultEventCalendar();

  CalendarResult<std::string> saveEvent(const NewEvent& event);
  CalendarResult<std::vector<CalendarEvent>> events(std::chrono::system_clock::time_point from,
                                                    std::chrono::system_clock::time_point to);
  CalendarResult<std::optional<CalendarEvent>> event(const std::string& id);
  std::optional<CalendarError> removeEvent(const std::string& id);
  std::optional<CalendarError> restoreEvent(const std::string& id);

  CalendarResult<std::string> saveReminder(const NewReminder& reminder);
  CalendarResult<std::vector<Reminder>> reminders();
  CalendarResult<std::optional<Reminder>> reminder(const std::string& id);
  std::optional<CalendarError> removeReminder(const std::string& id);
  std::optional<CalendarError> setReminderCompleted(const std::string& id, bool completed);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestro::platform
