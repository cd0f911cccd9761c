#pragma once
// platform::Calendar over Evolution Data Server. Every call runs on one worker thread of its own
// (libecal's calls block on D-Bus), so calls are answered in order and the caller's thread is
// never held.

#include "platform/calendar.h"

#include <QThreadPool>

#include <memory>

namespace kestro::platform {

class EdsCalendarStore;

class EvolutionCalendar final : public Calendar {
 public:
  EvolutionCalendar();
  ~EvolutionCalendar() override;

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

 private:
  template <class Fn>
  auto onWorker(Fn fn) -> QCoro::Task<decltype(fn(std::declval<EdsCalendarStore&>()))>;

  QThreadPool pool_;
  std::shared_ptr<EdsCalendarStore> store_;  // created, used and released on the worker
};

}  // namespace kestro::platform
