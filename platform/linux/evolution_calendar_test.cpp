// GLib's headers come before any Qt header (Qt's `signals` keyword is a name in them): the
// repeating events are written with libecal itself, as another calendar application would.
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include "platform/linux/evolution_calendar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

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

// A daily event written straight into the default calendar: its first start, 15 minutes long,
// every day without end, in `zone` (a built-in zone's name) or in UTC. Answers the series' uid.
std::string addDailySeries(const char* title, std::chrono::system_clock::time_point first, const char* zone) {
  GError* error = nullptr;
  ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
  EXPECT_NE(registry, nullptr) << (error ? error->message : "");
  if (!registry) return {};
  ESource* source = e_source_registry_ref_default_calendar(registry);
  EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), nullptr,
                                              &error);
  EXPECT_NE(client, nullptr) << (error ? error->message : "");
  std::string uid;
  if (client) {
    ECalClient* cal = E_CAL_CLIENT(client);
    ICalTimezone* tz = zone ? i_cal_timezone_get_builtin_timezone(zone) : i_cal_timezone_get_utc_timezone();
    if (zone) EXPECT_TRUE(e_cal_client_add_timezone_sync(cal, tz, nullptr, &error)) << (error ? error->message : "");
    const std::time_t t = std::chrono::system_clock::to_time_t(first);
    ICalTime* start = i_cal_time_new_from_timet_with_zone(t, FALSE, tz);
    ICalTime* end = i_cal_time_new_from_timet_with_zone(t + 15 * 60, FALSE, tz);
    // The wall-clock time in that zone; libical marks it UTC until told otherwise.
    i_cal_time_set_timezone(start, tz);
    i_cal_time_set_timezone(end, tz);
    ICalComponent* comp = i_cal_component_new_vevent();
    gchar* made = e_util_generate_uid();
    i_cal_component_set_uid(comp, made);
    g_free(made);
    i_cal_component_set_summary(comp, title);
    ICalProperty* dtstart = i_cal_property_new_dtstart(start);
    ICalProperty* dtend = i_cal_property_new_dtend(end);
    if (zone) {
      i_cal_property_take_parameter(dtstart, i_cal_parameter_new_tzid(i_cal_timezone_get_tzid(tz)));
      i_cal_property_take_parameter(dtend, i_cal_parameter_new_tzid(i_cal_timezone_get_tzid(tz)));
    }
    i_cal_component_take_property(comp, dtstart);
    i_cal_component_take_property(comp, dtend);
    ICalRecurrence* rule = i_cal_recurrence_new_from_string("FREQ=DAILY");
    i_cal_component_take_property(comp, i_cal_property_new_rrule(rule));
    gchar* created = nullptr;
    EXPECT_TRUE(e_cal_client_create_object_sync(cal, comp, E_CAL_OPERATION_FLAG_NONE, &created, nullptr, &error))
        << (error ? error->message : "");
    uid = std::string(e_source_get_uid(source)) + ":" + (created ? created : "");
    g_free(created);
    g_object_unref(rule);
    g_object_unref(comp);
    g_object_unref(start);
    g_object_unref(end);
    g_object_unref(client);
  }
  if (error) g_error_free(error);
  g_object_unref(source);
  g_object_unref(registry);
  return uid;
}

TEST_F(EvolutionCalendarTest, ADailySeriesIsListedByOccurrenceAndOneOccurrenceIsRemovedAndPutBack) {
  // A stand-up every day at 09:00 for the last 60 days and on, in UTC and in a zone of its own.
  // Asked for three days, each occurrence comes with its own start and its own identifier;
  // removing "tomorrow's" takes out that one only, and putting it back restores it.
  struct Case {
    const char* zone;
    std::chrono::seconds offset;  // of 09:00 in that zone from 09:00 UTC, on these dates
  } cases[] = {{nullptr, 0s}, {"Europe/Berlin", -2h}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone ? c.zone : "UTC");
    const auto day = sys_days{2031y / June / 10};
    const auto nine = day + 9h + c.offset;
    const std::string series = addDailySeries("Standup", nine - days(60), c.zone);
    ASSERT_FALSE(series.empty());

    auto listed = value(runTask(calendar.events(day, day + days(3))));
    std::erase_if(listed, [](const CalendarEvent& e) { return e.title != "Standup"; });
    ASSERT_EQ(listed.size(), 3u);
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(listed[i].start, nine + days(i)) << i;
      EXPECT_EQ(listed[i].end, nine + days(i) + 15min) << i;
      EXPECT_TRUE(listed[i].isOccurrence);
      EXPECT_EQ(listed[i].id.rfind(series + "#", 0), 0u) << listed[i].id;
    }
    EXPECT_NE(listed[0].id, listed[1].id);

    const CalendarEvent tomorrow = listed[1];
    const auto found = value(runTask(calendar.event(tomorrow.id)));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->start, tomorrow.start);
    EXPECT_EQ(found->title, "Standup");
    EXPECT_EQ(found->id, tomorrow.id);

    EXPECT_FALSE(runTask(calendar.removeEvent(tomorrow.id)));
    auto after = value(runTask(calendar.events(day, day + days(3))));
    std::erase_if(after, [](const CalendarEvent& e) { return e.title != "Standup"; });
    ASSERT_EQ(after.size(), 2u);
    for (const auto& e : after) EXPECT_NE(e.start, tomorrow.start);
    EXPECT_FALSE(value(runTask(calendar.event(tomorrow.id))));
    EXPECT_TRUE(value(runTask(calendar.event(listed[2].id))));
    EXPECT_TRUE(value(runTask(calendar.event(series))));  // the series itself stays

    EXPECT_FALSE(runTask(calendar.restoreEvent(tomorrow.id)));
    auto restored = value(runTask(calendar.events(day, day + days(3))));
    std::erase_if(restored, [](const CalendarEvent& e) { return e.title != "Standup"; });
    ASSERT_EQ(restored.size(), 3u);
    const auto back = value(runTask(calendar.event(tomorrow.id)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->start, tomorrow.start);
    EXPECT_TRUE(runTask(calendar.restoreEvent(tomorrow.id)));  // nothing left to put back

    // The series' own identifier still names the whole of it.
    EXPECT_FALSE(runTask(calendar.removeEvent(series)));
    EXPECT_TRUE(value(runTask(calendar.events(day - days(90), day + days(30)))).empty());
  }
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
