#pragma once
// An in-memory calendar and reminder store for tests: access answers, a missing default
// calendar and failures of single operations can be scripted; items keep insertion order.

#include "platform/calendar.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestro::platform {

class SimCalendar final : public Calendar {
 public:
  enum class Operation {
    saveEvent, events, event, removeEvent, restoreEvent, saveReminder, reminders, reminder, removeReminder, completeReminder
  };

  QCoro::Task<CalendarAccess> requestAccess(CalendarEntity entity) override;
  QCoro::Task<bool> hasDefaultEventCalendar() override;
  QCoro::Task<CalendarResult<std::string>> saveEvent(NewEvent event) override;
  QCoro::Task<CalendarResult<std::vector<CalendarEvent>>> events(std::chrono::system_clock::time_point from,
                                                                 std::chrono::system_clock::time_point to) override;
  QCoro::Task<CalendarResult<std::optional<CalendarEvent>>> event(std::string id) override;
  QCoro::Task<std::optional<CalendarError>> removeEvent(std::string id) override;
  QCoro::Task<std::optional<CalendarError>> restoreEvent(std::string id) override;
  QCoro::Task<CalendarResult<std::string>> saveReminder(NewReminder reminder) override;
  QCoro::Task<CalendarResult<std::vector<Reminder>>> reminders() override;
  QCoro::Task<CalendarResult<std::optional<Reminder>>> reminder(std::string id) override;
  QCoro::Task<std::optional<CalendarError>> removeReminder(std::string id) override;
  QCoro::Task<std::optional<CalendarError>> setReminderCompleted(std::string id, bool completed) override;

  // Scripting. Access is granted until told otherwise.
  void setAccess(CalendarEntity entity, CalendarAccess access) { access_[entity] = std::move(access); }
  void setHasDefaultEventCalendar(bool has) { hasDefaultCalendar_ = has; }
  // Every later call of the operation fails with the message until cleared.
  void fail(Operation operation, std::string message) { failures_[operation] = std::move(message); }
  void clearFailures() { failures_.clear(); }

  // Direct access, as another application changing the store would have. An occurrence of a
  // repeating event is added as an event of its own with `isOccurrence` set.
  std::string addEvent(CalendarEvent event);  // id assigned when empty
  std::string addReminder(Reminder reminder);
  void deleteEventDirectly(const std::string& id);
  const std::vector<CalendarEvent>& storedEvents() const { return events_; }
  const std::vector<Reminder>& storedReminders() const { return reminders_; }
  int accessRequests() const { return accessRequests_; }

 private:
  std::optional<CalendarError> failure(Operation operation) const;

  std::map<CalendarEntity, CalendarAccess> access_;
  bool hasDefaultCalendar_ = true;
  std::map<Operation, std::string> failures_;
  std::vector<CalendarEvent> events_;
  std::vector<CalendarEvent> removedOccurrences_;
  std::vector<Reminder> reminders_;
  int nextId_ = 1;
  int accessRequests_ = 0;
};

}  // namespace kestro::platform
