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
  virtual ~EdsCalendarStore() = default;

  // Granted once the source registry answers; failed with its error otherwise. Evolution Data
  // Server has no permission of its own to refuse.
  virtual CalendarAccess access() = 0;
  virtual bool hasDefaultEventCalendar() = 0;

  virtual CalendarResult<std::string> saveEvent(const NewEvent& event) = 0;
  virtual CalendarResult<std::vector<CalendarEvent>> events(std::chrono::system_clock::time_point from,
                                                            std::chrono::system_clock::time_point to) = 0;
  virtual CalendarResult<std::optional<CalendarEvent>> event(const std::string& id) = 0;
  virtual std::optional<CalendarError> removeEvent(const std::string& id) = 0;
  virtual std::optional<CalendarError> restoreEvent(const std::string& id) = 0;

  virtual CalendarResult<std::string> saveReminder(const NewReminder& reminder) = 0;
  virtual CalendarResult<std::vector<Reminder>> reminders() = 0;
  virtual CalendarResult<std::optional<Reminder>> reminder(const std::string& id) = 0;
  virtual std::optional<CalendarError> removeReminder(const std::string& id) = 0;
  virtual std::optional<CalendarError> setReminderCompleted(const std::string& id, bool completed) = 0;
};

// libecal's store lives in the Evolution module with libecal and libebook
// (platform/backend_module.h), loaded on the calling thread by the first call that needs it; when
// the module cannot be loaded, every call of the store answered here fails with the reason.
std::unique_ptr<EdsCalendarStore> loadEdsCalendarStore();

}  // namespace kestro::platform
