#include "platform/linux/evolution_calendar.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/testing/event_loop.h"

namespace kestro::platform {
namespace {

using namespace std::chrono;
using testing::runTask;

// Runs only on the private bus that with_evolution.sh starts; elsewhere it would write into the
// developer's own calendars.
class EvolutionCalendarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("KESTRO_REAL_EVOLUTION"))
      GTEST_SKIP() << "needs the private Evolution Data Server that the platform_linux_evolution_calendar test starts";
    testing::ensureCoreApplication();
  }
  template <class T>
  static T value(CalendarResult<T> r) {
    if (auto* e = std::get_if<CalendarError>(&r)) ADD_FAILURE() << e->message;
    return std::get<T>(std::move(r));
  }
  EvolutionCalendar calendar;
};

TEST_F(EvolutionCalendarTest, EventsAreSavedFoundInTheirRangeAndRemoved) {
  ASSERT_EQ(runTask(calendar.requestAccess(CalendarEntity::events)).kind, CalendarAccess::Kind::granted);
  ASSERT_TRUE(runTask(calendar.hasDefaultEventCalendar()));
  const auto start = sys_days{2031y / May / 6} + 15h;
  const std::string id = value(runTask(calendar.saveEvent({"Dentist", start, start + 1h, "bring the forms"})));
  ASSERT_NE(id.find(':'), std::string::npos) << id;

  const auto found = value(runTask(calendar.event(id)));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->title, "Dentist");
  EXPECT_EQ(found->start, start);
  EXPECT_EQ(found->end, start + 1h);
  EXPECT_EQ(found->notes, "bring the forms");

  EXPECT_EQ(value(runTask(calendar.events(start - 24h, start + 24h))).size(), 1u);
  EXPECT_TRUE(value(runTask(calendar.events(start + 2h, start + 48h))).empty());

  EXPECT_FALSE(runTask(calendar.removeEvent(id)));
  EXPECT_FALSE(value(runTask(calendar.event(id))));
  EXPECT_FALSE(value(runTask(calendar.event("no-such-source:x"))));
}

TEST_F(EvolutionCalendarTest, RemindersKeepTheirDueFieldsAndCompletion) {
  ASSERT_EQ(runTask(calendar.requestAccess(CalendarEntity::reminders)).kind, CalendarAccess::Kind::granted);
  const DueComponents due{2031, 5, 6, 15, 0};
  const std::string withDue = value(runTask(calendar.saveReminder({"Call mom", due})));
  const std::string without = value(runTask(calendar.saveReminder({"Water plants", std::nullopt})));

  const auto read = value(runTask(calendar.reminder(withDue)));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->title, "Call mom");
  EXPECT_EQ(read->due, due);
  EXPECT_FALSE(read->completed);

  EXPECT_FALSE(runTask(calendar.setReminderCompleted(without, true)));
  const auto all = value(runTask(calendar.reminders()));
  ASSERT_EQ(all.size(), 2u);
  for (const auto& r : all) {
    EXPECT_EQ(r.completed, r.id == without) << r.title;
    EXPECT_EQ(r.due.has_value(), r.id == withDue) << r.title;
  }

  EXPECT_FALSE(runTask(calendar.removeReminder(withDue)));
  EXPECT_FALSE(value(runTask(calendar.reminder(withDue))));
  EXPECT_FALSE(runTask(calendar.removeReminder(without)));
}

}  // namespace
}  // namespace kestro::platform
