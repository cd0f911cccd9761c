// Evolution Data Server's stores from the Evolution module (libkestro_evolution.so), which brings
// libecal, libebook and everything they pull in only when a calendar, task list or address book
// is first asked for. When the module cannot be loaded, the stores answered here fail every call
// with the reason.

#include "platform/backend_module.h"
#include "platform/linux/eds_calendar_store.h"
#include "platform/linux/eds_contacts_store.h"

namespace kestro::platform {

namespace {

constexpr const char* kModule = "libkestro_evolution.so";

std::string unavailable(const std::string& reason) {
  return "couldn't load Kestro's Evolution Data Server module: " + reason;
}

// Takes the place of the real store, so callers need no separate path for a module that didn't
// load. The whole message is built once, in the constructor, and every later answer repeats it.
class UnavailableCalendarStore final : public EdsCalendarStore {
 public:
  explicit UnavailableCalendarStore(std::string reason) : error_{unavailable(reason)} {}

  CalendarAccess access() override { return CalendarAccess::failed(error_.message); }
  // A bool has no room for the reason; callers learn it from access() or from the call that fails.
  bool hasDefaultEventCalendar() override { return false; }
  CalendarResult<std::string> saveEvent(const NewEvent&) override { return error_; }
  CalendarResult<std::vector<CalendarEvent>> events(std::chrono::system_clock::time_point,
                                                    std::chrono::system_clock::time_point) override {
    return error_;
  }
  // error_ becomes the error alternative of the result, not an empty optional, so "the store is
  // unavailable" stays distinct from "no such event".
  CalendarResult<std::optional<CalendarEvent>> event(const std::string&) override { return error_; }
  // Here the optional holds the error itself: returning error_ fills it, which means failure,
  // while an empty one means success.
  std::optional<CalendarError> removeEvent(const std::string&) override { return error_; }
  std::optional<CalendarError> restoreEvent(const std::string&) override { return error_; }
  CalendarResult<std::string> saveReminder(const NewReminder&) override { return error_; }
  CalendarResult<std::vector<Reminder>> reminders() override { return error_; }
  CalendarResult<std::optional<Reminder>> reminder(const std::string&) override { return error_; }
  std::optional<CalendarError> removeReminder(const std::string&) override { return error_; }
  std::optional<CalendarError> setReminderCompleted(const std::string&, bool) override { return error_; }

 private:
  CalendarError error_;
};

class UnavailableContactsStore final : public EdsContactsStore {
 public:
  explicit UnavailableContactsStore(std::string reason) : error_(unavailable(reason)) {}
  std::variant<std::vector<ContactCard>, std::string> allContacts() override { return error_; }

 private:
  std::string error_;
};

}  // namespace

std::unique_ptr<EdsCalendarStore> loadEdsCalendarStore() {
  std::string reason;
  // On success the unique_ptr takes over the raw pointer that make() returns. Otherwise the reason
  // written by the lookup goes into the store that fails.
  if (const auto make = backendModuleEntry<EdsCalendarStore*()>(kModule, "kestro_make_calendar_store", &reason))
    return std::unique_ptr<EdsCalendarStore>(make());
  return std::make_unique<UnavailableCalendarStore>(reason);
}

std::unique_ptr<EdsContactsStore> loadEdsContactsStore() {
  std::string reason;
  if (const auto make = backendModuleEntry<EdsContactsStore*()>(kModule, "kestro_make_contacts_store", &reason))
    return std::unique_ptr<EdsContactsStore>(make());
  return std::make_unique<UnavailableContactsStore>(reason);
}

}  // namespace kestro::platform
