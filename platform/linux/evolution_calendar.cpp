/*
 * Turns each calendar call into a job for a pool of one thread, where it runs against a blocking
 * Evolution Data Server store, and gives the caller a task that completes with the answer. The
 * methods differ only in the store call they wrap; onWorker() does the queueing, the first-use
 * loading of the store and the waiting. Since store calls share the one thread, they run one after
 * another and need no lock.
 */
#include "platform/linux/evolution_calendar.h"

#include "platform/linux/eds_calendar_store.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace kestro::platform {

EvolutionCalendar::EvolutionCalendar() {
  pool_.setMaxThreadCount(1);
  // By default an idle pool thread ends after a while, and the next call would then run on a new
  // one.
  pool_.setExpiryTimeout(-1);  // GLib objects stay with the thread that made them
}

EvolutionCalendar::~EvolutionCalendar() {
  // The store's GLib objects are released on the worker, then the worker is joined.
  auto store = std::move(store_);
  // Moving the pointer into the job and resetting it there makes the worker drop the reference.
  // Without a store there is nothing to release.
  if (store) QtConcurrent::run(&pool_, [s = std::move(store)]() mutable { s.reset(); }).waitForFinished();
  pool_.waitForDone();
}

// Queues fn on the worker and suspends until its result is there. fn must own its arguments, as it
// runs after the calling method has returned; that is why the methods move ids and events into
// their lambdas.
template <class Fn>
auto EvolutionCalendar::onWorker(Fn fn) -> QCoro::Task<decltype(fn(std::declval<EdsCalendarStore&>()))> {
  using Result = decltype(fn(std::declval<EdsCalendarStore&>()));
  auto future = QtConcurrent::run(&pool_, [this, fn = std::move(fn)]() -> Result {
    // Loaded by the first call, whichever it is. A store that only reports a failed load is kept
    // as well, so loading isn't tried again for the life of this object.
    if (!store_) store_ = loadEdsCalendarStore();
    return fn(*store_);
  });
  co_return co_await future;
}

// The entity is ignored: events and reminders get the same answer from the store.
QCoro::Task<CalendarAccess> EvolutionCalendar::requestAccess(CalendarEntity) {
  return onWorker([](EdsCalendarStore& s) { return s.access(); });
}

QCoro::Task<bool> EvolutionCalendar::hasDefaultEventCalendar() {
  return onWorker([](EdsCalendarStore& s) { return s.hasDefaultEventCalendar(); });
}

QCoro::Task<CalendarResult<std::string>> EvolutionCalendar::saveEvent(NewEvent event) {
  return onWorker([event = std::move(event)](EdsCalendarStore& s) { return s.saveEvent(event); });
}

QCoro::Task<CalendarResult<std::vector<CalendarEvent>>> EvolutionCalendar::events(
    std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) {
  return onWorker([from, to](EdsCalendarStore& s) { return s.events(from, to); });
}

// An id that names nothing gives an empty optional inside a successful result; CalendarError is
// for calls that failed.
QCoro::Task<CalendarResult<std::optional<CalendarEvent>>> EvolutionCalendar::event(std::string id) {
  return onWorker([id = std::move(id)](EdsCalendarStore& s) { return s.event(id); });
}

// An empty optional means the event was removed.
QCoro::Task<std::optional<CalendarError>> EvolutionCalendar::removeEvent(std::string id) {
  return onWorker([id = std::move(id)](EdsCalendarStore& s) { return s.removeEvent(id); });
}

QCoro::Task<std::optional<CalendarError>> EvolutionCalendar::restoreEvent(std::string id) {
  return onWorker([id = std::move(id)](EdsCalendarStore& s) { return s.restoreEvent(id); });
}

QCoro::Task<CalendarResult<std::string>> EvolutionCalendar::saveReminder(NewReminder reminder) {
  return onWorker([reminder = std::move(reminder)](EdsCalendarStore& s) { return s.saveReminder(reminder); });
}

QCoro::Task<CalendarResult<std::vector<Reminder>>> EvolutionCalendar::reminders() {
  return onWorker([](EdsCalendarStore& s) { return s.reminders(); });
}

QCoro::Task<CalendarResult<std::optional<Reminder>>> EvolutionCalendar::reminder(std::string id) {
  return onWorker([id = std::move(id)](EdsCalendarStore& s) { return s.reminder(id); });
}

QCoro::Task<std::optional<CalendarError>> EvolutionCalendar::removeReminder(std::string id) {
  return onWorker([id = std::move(id)](EdsCalendarStore& s) { return s.removeReminder(id); });
}

QCoro::Task<std::optional<CalendarError>> EvolutionCalendar::setReminderCompleted(std::string id, bool completed) {
  return onWorker([id = std::move(id), completed](EdsCalendarStore& s) { return s.setReminderCompleted(id, completed); });
}

std::unique_ptr<Calendar> makeEvolutionCalendar() { return std::make_unique<EvolutionCalendar>(); }

}  // namespace kestro::platform
