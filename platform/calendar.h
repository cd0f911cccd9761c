#pragma once
// The user's calendars and reminder lists: events with a title, a start, an end and notes, and
// reminders with an optional due moment (wall-clock fields, no seconds) and a completion flag.
// Every item is named by an identifier that finds it again later in the same store (the tools
// print it, the delete tools and undo take it back).
//
// Calls may block on the backend (Evolution Data Server over D-Bus); each answers through a task
// so that the caller's thread is never held.

#include "platform/calendar_types.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace kestro::platform {

class Calendar {
 public:
  virtual ~Calendar() = default;

  // Whether the events or the reminders may be read and changed; asks the user when the
  // platform has such a prompt.
  virtual QCoro::Task<CalendarAccess> requestAccess(CalendarEntity entity) = 0;
  // Whether a default calendar for new events exists.
  virtual QCoro::Task<bool> hasDefaultEventCalendar() = 0;

  // Saves a new event in the default calendar and answers its identifier.
  virtual QCoro::Task<CalendarResult<std::string>> saveEvent(NewEvent event) = 0;
  // Events of every calendar that overlap [from, to), in the store's order; a repeating event
  // once for each of its occurrences there, each with its own start and identifier.
  virtual QCoro::Task<CalendarResult<std::vector<CalendarEvent>>> events(
      std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) = 0;
  // Absent when no event has this identifier.
  virtual QCoro::Task<CalendarResult<std::optional<CalendarEvent>>> event(std::string id) = 0;
  // Removes the event, or only the occurrence that the identifier names.
  virtual QCoro::Task<std::optional<CalendarError>> removeEvent(std::string id) = 0;
  // Puts back an occurrence that removeEvent took out of its series.
  virtual QCoro::Task<std::optional<CalendarError>> restoreEvent(std::string id) = 0;

  // Saves a new reminder in the default list and answers its identifier.
  virtual QCoro::Task<CalendarResult<std::string>> saveReminder(NewReminder reminder) = 0;
  // The reminders of every list, in the store's order.
  virtual QCoro::Task<CalendarResult<std::vector<Reminder>>> reminders() = 0;
  // Absent when no reminder has this identifier.
  virtual QCoro::Task<CalendarResult<std::optional<Reminder>>> reminder(std::string id) = 0;
  virtual QCoro::Task<std::optional<CalendarError>> removeReminder(std::string id) = 0;
  // Marks a reminder done or not done.
  virtual QCoro::Task<std::optional<CalendarError>> setReminderCompleted(std::string id, bool completed) = 0;
};

// The desktop's calendars and task lists through Evolution Data Server. An identifier is the
// source's uid, ":" and the item's uid.
std::unique_ptr<Calendar> makeEvolutionCalendar();

}  // namespace kestro::platform
