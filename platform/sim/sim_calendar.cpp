/*
 * Keeps events and reminders in plain vectors and answers the calendar's coroutines from them.
 * Apart from the access request and the default-calendar question, each coroutine asks failure()
 * for a scripted error before it touches the stores, so a failed call changes nothing. Saving goes
 * through the same add methods that tests call directly, and removeEvent shares
 * deleteEventDirectly with them.
 */
#include "platform/sim/sim_calendar.h"

#include <algorithm>

namespace kestro::platform {

std::optional<CalendarError> SimCalendar::failure(Operation operation) const {
  const auto it = failures_.find(operation);
  if (it == failures_.end()) return std::nullopt;
  return CalendarError{it->second};
}

QCoro::Task<CalendarAccess> SimCalendar::requestAccess(CalendarEntity entity) {
  ++accessRequests_;
  const auto it = access_.find(entity);
  co_return it == access_.end() ? CalendarAccess::granted() : it->second;
}

QCoro::Task<bool> SimCalendar::hasDefaultEventCalendar() {
  const bool has = hasDefaultCalendar_;
  co_return has;
}

std::string SimCalendar::addEvent(CalendarEvent event) {
  // Only an empty id is replaced, so a caller can choose its own. The counter is shared with
  // reminders: a first event gets sim-event-1 and a reminder added next gets sim-reminder-2.
  if (event.id.empty()) event.id = "sim-event-" + std::to_string(nextId_++);
  events_.push_back(event);
  return event.id;
}

std::string SimCalendar::addReminder(Reminder reminder) {
  if (reminder.id.empty()) reminder.id = "sim-reminder-" + std::to_string(nextId_++);
  reminders_.push_back(reminder);
  return reminder.id;
}

void SimCalendar::deleteEventDirectly(const std::string& id) {
  // Drops every event with this id. Nothing goes to removedOccurrences_, so restoreEvent can't
  // bring back an occurrence deleted this way.
  std::erase_if(events_, [&](const CalendarEvent& e) { return e.id == id; });
}

QCoro::Task<CalendarResult<std::string>> SimCalendar::saveEvent(NewEvent event) {
  if (auto f = failure(Operation::saveEvent)) co_return *f;
  co_return addEvent({{}, event.title, event.start, event.end, event.notes});
}

QCoro::Task<CalendarResult<std::vector<CalendarEvent>>> SimCalendar::events(std::chrono::system_clock::time_point from,
                                                                            std::chrono::system_clock::time_point to) {
  if (auto f = failure(Operation::events)) co_return *f;
  std::vector<CalendarEvent> found;
  // Touching the range is not enough: for 10:00 to 11:00, an event from 9:00 to 10:00 is left out,
  // and so is one starting at 11:00. One from 10:00 to 10:00 is found.
  for (const auto& e : events_) {
    // Overlap; a zero-length event counts when it sits inside the range.
    if (e.start < to && (e.end > from || (e.end == e.start && e.start >= from))) found.push_back(e);
  }
  co_return found;
}

QCoro::Task<CalendarResult<std::optional<CalendarEvent>>> SimCalendar::event(std::string id) {
  if (auto f = failure(Operation::event)) co_return *f;
  for (const auto& e : events_) {
    if (e.id == id) co_return std::optional<CalendarEvent>(e);
  }
  // An unknown id is a successful answer holding no event, not an error.
  co_return std::optional<CalendarEvent>();
}

QCoro::Task<std::optional<CalendarError>> SimCalendar::removeEvent(std::string id) {
  if (auto f = failure(Operation::removeEvent)) co_return f;
  // A removed occurrence is kept, as a series keeps an exception for it, so that it can come back.
  for (const auto& e : events_)
    if (e.id == id && e.isOccurrence) removedOccurrences_.push_back(e);
  // Must follow the loop above, which copies occurrences out of events_ before they are erased. An
  // unknown id also ends in success.
  deleteEventDirectly(id);
  co_return std::nullopt;
}

QCoro::Task<std::optional<CalendarError>> SimCalendar::restoreEvent(std::string id) {
  if (auto f = failure(Operation::restoreEvent)) co_return f;
  auto it = std::find_if(removedOccurrences_.begin(), removedOccurrences_.end(),
                         [&](const CalendarEvent& e) { return e.id == id; });
  if (it == removedOccurrences_.end()) co_return CalendarError{"that occurrence was not removed from its series"};
  // The event comes back at the end of events_, not in its old place. Erasing the kept copy stops
  // one removal from being restored twice.
  events_.push_back(*it);
  removedOccurrences_.erase(it);
  co_return std::nullopt;
}

QCoro::Task<CalendarResult<std::string>> SimCalendar::saveReminder(NewReminder reminder) {
  if (auto f = failure(Operation::saveReminder)) co_return *f;
  co_return addReminder({{}, reminder.title, reminder.due, false});
}

QCoro::Task<CalendarResult<std::vector<Reminder>>> SimCalendar::reminders() {
  if (auto f = failure(Operation::reminders)) co_return *f;
  // A copy: QCoro's return_value moves from any lvalue whose type differs from the result's.
  std::vector<Reminder> copy = reminders_;
  co_return copy;
}

QCoro::Task<CalendarResult<std::optional<Reminder>>> SimCalendar::reminder(std::string id) {
  if (auto f = failure(Operation::reminder)) co_return *f;
  for (const auto& r : reminders_) {
    if (r.id == id) co_return std::optional<Reminder>(r);
  }
  co_return std::optional<Reminder>();
}

QCoro::Task<std::optional<CalendarError>> SimCalendar::removeReminder(std::string id) {
  if (auto f = failure(Operation::removeReminder)) co_return f;
  std::erase_if(reminders_, [&](const Reminder& r) { return r.id == id; });
  co_return std::nullopt;
}

QCoro::Task<std::optional<CalendarError>> SimCalendar::setReminderCompleted(std::string id, bool completed) {
  if (auto f = failure(Operation::completeReminder)) co_return f;
  for (auto& r : reminders_) {
    if (r.id == id) {
      r.completed = completed;
      co_return std::nullopt;
    }
  }
  // Unlike removeReminder, which succeeds for an unknown id, this needs an existing reminder.
  co_return CalendarError{"no reminder has that identifier"};
}

}  // namespace kestro::platform
