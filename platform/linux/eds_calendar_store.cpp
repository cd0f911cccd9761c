/*
 * Stores and reads calendar events and reminders through Evolution Data Server, using blocking
 * calls. Each public operation first makes sure of the source registry, then takes an identifier
 * apart or picks the default source, gets a connected client for that source and works on
 * iCalendar components. The registry and the clients are kept for the life of the store, so only
 * the first use of a source pays for connecting. Identifiers join the source's uid with the
 * item's, plus a recurrence id for one occurrence, and that last part decides whether an operation
 * touches a single occurrence or the whole item. Results are copied into plain values before the
 * library's objects are released.
 */
#include "platform/linux/eds_calendar_store.h"

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <ctime>
#include <map>

namespace kestro::platform {

class LibecalCalendarStore final : public EdsCalendarStore {
 public:
  LibecalCalendarStore();
  ~LibecalCalendarStore() override;
  LibecalCalendarStore(const LibecalCalendarStore&) = delete;
  LibecalCalendarStore& operator=(const LibecalCalendarStore&) = delete;

  CalendarAccess access() override;
  bool hasDefaultEventCalendar() override;
  CalendarResult<std::string> saveEvent(const NewEvent& event) override;
  CalendarResult<std::vector<CalendarEvent>> events(std::chrono::system_clock::time_point from,
                                                    std::chrono::system_clock::time_point to) override;
  CalendarResult<std::optional<CalendarEvent>> event(const std::string& id) override;
  std::optional<CalendarError> removeEvent(const std::string& id) override;
  std::optional<CalendarError> restoreEvent(const std::string& id) override;
  CalendarResult<std::string> saveReminder(const NewReminder& reminder) override;
  CalendarResult<std::vector<Reminder>> reminders() override;
  CalendarResult<std::optional<Reminder>> reminder(const std::string& id) override;
  std::optional<CalendarError> removeReminder(const std::string& id) override;
  std::optional<CalendarError> setReminderCompleted(const std::string& id, bool completed) override;

 private:
  struct Impl;
  // Held by pointer, so the class itself carries no library state; Impl is defined further down,
  // after the helpers it needs.
  std::unique_ptr<Impl> impl_;
};

namespace {

using std::chrono::system_clock;

// Owning references to GObjects and GLib values.
template <class T>
struct GObjectRef {
  T* ptr = nullptr;
  GObjectRef() = default;
  // Takes over a reference the caller already owns and adds none. Passing a borrowed pointer would
  // release it once too often.
  explicit GObjectRef(T* p) : ptr(p) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  GObjectRef(GObjectRef&& o) noexcept : ptr(o.ptr) { o.ptr = nullptr; }
  GObjectRef& operator=(GObjectRef&& o) noexcept {
    // Swapping leaves the old object with the source of the move, which releases it when it is
    // destroyed.
    std::swap(ptr, o.ptr);
    return *this;
  }
  ~GObjectRef() {
    if (ptr) g_object_unref(ptr);
  }
  T* get() const { return ptr; }
  explicit operator bool() const { return ptr != nullptr; }
};

// Owns the error that a GLib call may fill in. GLib expects the pointer to be null beforehand, so
// use a fresh holder for each call.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
  GError** out() { return &error; }
  std::string message(const char* fallback = "the calendar service failed") const {
    // An error without text gets the fallback, so callers always have a sentence to show.
    return error && error->message && *error->message ? std::string(error->message) : std::string(fallback);
  }
};

// The value may be null, since a component need not have the date; readers check it before use.
struct DateTimeHolder {
  ECalComponentDateTime* value = nullptr;
  explicit DateTimeHolder(ECalComponentDateTime* v) : value(v) {}
  ~DateTimeHolder() {
    if (value) e_cal_component_datetime_free(value);
  }
};

// The parts of an identifier: "work:abc#20310506T090000Z" becomes source "work", object "abc" and
// recurrence "20310506T090000Z".
struct SplitId {
  std::string source;
  std::string object;
  std::string recurrence;  // empty: the whole item
};

// A recurrence id as iCalendar writes it: a date, or a date and time ("20310506T090000",
// "…Z" in UTC).
bool isRecurrenceId(std::string_view s) {
  // The length is checked before any character is read, so short texts fail instead of running
  // past the end.
  auto digits = [&](std::size_t at, std::size_t n) {
    if (s.size() < at + n) return false;
    for (std::size_t i = at; i < at + n; ++i)
      if (s[i] < '0' || s[i] > '9') return false;
    return true;
  };
  // Only the shape is tested: 8 characters for a date, 15 for a date and time, 16 with a closing
  // "Z".
  if (!digits(0, 8)) return false;
  if (s.size() == 8) return true;
  if (s.size() < 15 || s[8] != 'T' || !digits(9, 6)) return false;
  return s.size() == 15 || (s.size() == 16 && s[15] == 'Z');
}

std::optional<SplitId> splitId(const std::string& id) {
  const auto colon = id.find(':');
  // The first colon divides the text, so the item's uid may contain further colons. ":abc" and
  // "work:" are refused because one side is empty.
  if (colon == std::string::npos || colon == 0 || colon + 1 == id.size()) return std::nullopt;
  SplitId split{id.substr(0, colon), id.substr(colon + 1), {}};
  // "<source>:<uid>#<recurrence id>" names one occurrence of a repeating item.
  if (const auto hash = split.object.rfind('#');
      hash != std::string::npos && hash > 0 && isRecurrenceId(std::string_view(split.object).substr(hash + 1))) {
    // Copied before the object is cut at the hash, as the cut would lose it. In "work:abc#7" the
    // tail is no recurrence id, so "abc#7" stays whole as the item's uid.
    split.recurrence = split.object.substr(hash + 1);
    split.object.resize(hash);
  }
  return split;
}

// The library's shared zone object: borrowed, so nobody here releases it.
ICalTimezone* utcZone() { return i_cal_timezone_get_utc_timezone(); }

// An item's identifier: its source's uid and its own, "<source>:<item>"; an occurrence of a
// repeating item adds "#" and its recurrence id.
std::string itemId(ESource* source, const char* uid, const std::string& recurrence = {}) {
  std::string id = std::string(e_source_get_uid(source)) + ":" + (uid ? uid : "");
  if (!recurrence.empty()) id += "#" + recurrence;
  return id;
}

// Copies a GLib string and frees it, with null becoming empty. Call it only on text that the
// caller owns.
std::string takeText(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// The recurrence id of an occurrence: the one it carries, or its original start written as the
// series writes its start (in the start's own zone, "Z" for UTC, a date for all-day series).
std::string recurrenceIdOf(ICalComponent* icomp, ICalTime* instanceStart) {
  // A changed occurrence is asked for its own recurrence id first, because its start may have
  // moved: one shifted from 09:00 to 11:00 still goes by 09:00.
  if (e_cal_util_component_is_instance(icomp)) return takeText(e_cal_util_component_get_recurid_as_string(icomp));
  if (!instanceStart) return {};
  return takeText(i_cal_time_as_ical_string(instanceStart));
}

// The component with a fresh uid of its own.
ICalComponent* withNewUid(ICalComponent* comp) {
  gchar* uid = e_util_generate_uid();
  // The component keeps its own copy of the uid, so the generated text can be freed at once.
  i_cal_component_set_uid(comp, uid);
  g_free(uid);
  return comp;
}

// The summary (the title), or empty.
std::string summaryOf(ECalComponent* comp) {
  std::string title;
  // The getter returns an object of its own, hence the free; the title is copied out before that.
  if (ECalComponentText* summary = e_cal_component_get_summary(comp)) {
    if (const char* v = e_cal_component_text_get_value(summary)) title = v;
    e_cal_component_text_free(summary);
  }
  return title;
}

}  // namespace

// The connection state and the operations that several public methods share. Apart from
// connectRegistry(), the methods that look up sources use the registry without checking it, so
// connectRegistry() has to succeed first.
struct LibecalCalendarStore::Impl {
  GObjectRef<ESourceRegistry> registry;
  // Each entry owns a reference. The raw client pointers handed out by client() are borrowed from
  // here and stay valid because nothing takes entries out.
  std::map<std::string, GObjectRef<EClient>> clients;  // by source uid

  std::optional<std::string> connectRegistry() {
    // Connects once and reuses the result. A failure is not remembered, so the next operation
    // tries again. An empty optional means success, and a text is the error.
    if (registry) return std::nullopt;
    ErrorHolder error;
    ESourceRegistry* made = e_source_registry_new_sync(nullptr, error.out());
    if (!made) return "couldn't reach Evolution Data Server: " + error.message();
    registry = GObjectRef<ESourceRegistry>(made);
    return std::nullopt;
  }

  // The connected client of a source; the error sentence otherwise.
  std::variant<ECalClient*, CalendarError> client(ESource* source, ECalClientSourceType type) {
    const std::string uid = e_source_get_uid(source);
    // A source that is already open is answered from the map without another connection.
    if (auto it = clients.find(uid); it != clients.end()) return E_CAL_CLIENT(it->second.get());
    ErrorHolder error;
    // No wait for the source to report itself connected ((guint32)-1 skips it; 0 would wait
    // forever): a local calendar never reports that, so any wait would be sat out to its limit.
    // A remote calendar that is still connecting answers from its cache.
    EClient* made = e_cal_client_connect_sync(source, type, static_cast<guint32>(-1), nullptr, error.out());
    if (!made) return CalendarError{"couldn't open the calendar \"" + std::string(e_source_get_display_name(source)) + "\": " + error.message()};
    ECalClient* calClient = E_CAL_CLIENT(made);
    // The map takes over the only reference; calClient is a second, borrowed pointer to the same
    // object.
    clients.emplace(uid, GObjectRef<EClient>(made));
    return calClient;
  }

  std::variant<ECalClient*, CalendarError> clientForUid(const std::string& sourceUid, ECalClientSourceType type,
                                                        bool& sourceMissing) {
    // The flag separates "there is no such source" from "the source would not open". Lookups turn
    // the first into an absent item, while changes report both as errors.
    sourceMissing = false;
    GObjectRef<ESource> source(e_source_registry_ref_source(registry.get(), sourceUid.c_str()));
    const char* extension = type == E_CAL_CLIENT_SOURCE_TYPE_EVENTS ? E_SOURCE_EXTENSION_CALENDAR : E_SOURCE_EXTENSION_TASK_LIST;
    // The source must also be of the right kind: the uid of a pure task list names no event
    // calendar.
    if (!source || !e_source_has_extension(source.get(), extension)) {
      sourceMissing = true;
      return CalendarError{"no such calendar"};
    }
    return client(source.get(), type);
  }

  // The instant of a component date-time: UTC as is, a named zone through the client's zone
  // data, a floating time (or one whose zone is unknown) in the system's zone.
  system_clock::time_point instant(ECalClient* calClient, ECalComponentDateTime* dt) {
    ICalTime* value = e_cal_component_datetime_get_value(dt);
    // A date-time without a value gives the epoch.
    if (!value) return {};
    ICalTimezone* zone = nullptr;
    if (i_cal_time_is_utc(value)) {
      zone = utcZone();
    } else if (const char* tzid = e_cal_component_datetime_get_tzid(dt); tzid && *tzid) {
      ErrorHolder ignored;
      ICalTimezone* found = nullptr;
      // A failed zone lookup is no error here: the system's zone is used below. In a zone two
      // hours ahead of UTC, 09:00 becomes 07:00 UTC; with "Z" it stays 09:00.
      if (e_cal_client_get_timezone_sync(calClient, tzid, &found, nullptr, ignored.out()) && found) zone = found;
    }
    if (!zone) zone = e_cal_util_get_system_timezone();
    return system_clock::from_time_t(i_cal_time_as_timet_with_zone(value, zone));
  }

  // The instant of an occurrence's time: its own zone when it carries one, UTC, the zone its
  // series names for its start (`tzid`), or (floating) the system's.
  system_clock::time_point occurrenceInstant(ECalClient* calClient, ICalTime* value, const std::string& tzid) {
    ICalTimezone* zone = nullptr;
    if (i_cal_time_is_utc(value)) {
      zone = utcZone();
    } else if (ICalTimezone* own = i_cal_time_get_timezone(value)) {
      zone = own;
    } else if (!tzid.empty()) {
      ErrorHolder ignored;
      ICalTimezone* found = nullptr;
      if (e_cal_client_get_timezone_sync(calClient, tzid.c_str(), &found, nullptr, ignored.out()) && found) zone = found;
    }
    if (!zone) zone = e_cal_util_get_system_timezone();
    return system_clock::from_time_t(i_cal_time_as_timet_with_zone(value, zone));
  }

  // One occurrence as generate_instances hands it over: the component (shared, not owned) and
  // the occurrence's own start and end.
  CalendarEvent readOccurrence(ECalClient* calClient, ESource* source, ICalComponent* icomp, ICalTime* start,
                               ICalTime* end) {
    CalendarEvent event;
    // True for a series and for a changed occurrence of one. Only these get the "#" part in their
    // identifier, and event() goes by that part to choose how to look them up again.
    const bool repeats = e_cal_util_component_has_recurrences(icomp) || e_cal_util_component_is_instance(icomp);
    event.id = itemId(source, i_cal_component_get_uid(icomp), repeats ? recurrenceIdOf(icomp, start) : std::string());
    event.isOccurrence = repeats;
    if (const char* summary = i_cal_component_get_summary(icomp)) event.title = summary;
    if (const char* description = i_cal_component_get_description(icomp)) event.notes = description;
    std::string tzid;
    // The zone named at the start property serves as the fallback for occurrence times that carry
    // no zone themselves. It is used for the end as well.
    if (ICalProperty* prop = i_cal_component_get_first_property(icomp, I_CAL_DTSTART_PROPERTY)) {
      if (ICalParameter* param = i_cal_property_get_first_parameter(prop, I_CAL_TZID_PARAMETER)) {
        if (const char* name = i_cal_parameter_get_tzid(param)) tzid = name;
        g_object_unref(param);
      }
      g_object_unref(prop);
    }
    if (start) event.start = occurrenceInstant(calClient, start, tzid);
    // Without an end the event has zero length, a case that the range filter in listOccurrences
    // treats separately.
    event.end = end ? occurrenceInstant(calClient, end, tzid) : event.start;
    return event;
  }

  // Reads a stored component as it stands, whereas readOccurrence is given times worked out for
  // one repetition. For a series this therefore gives the times of the series' own start.
  CalendarEvent readEvent(ECalClient* calClient, ESource* source, ECalComponent* comp) {
    CalendarEvent event;
    event.isOccurrence = e_cal_component_is_instance(comp);
    event.id = itemId(source, e_cal_component_get_uid(comp),
                      event.isOccurrence ? takeText(e_cal_component_get_recurid_as_string(comp)) : std::string());
    event.title = summaryOf(comp);
    DateTimeHolder start(e_cal_component_get_dtstart(comp));
    if (start.value) event.start = instant(calClient, start.value);
    DateTimeHolder end(e_cal_component_get_dtend(comp));
    event.end = end.value ? instant(calClient, end.value) : event.start;
    if (GSList* descriptions = e_cal_component_get_descriptions(comp)) {
      // Only the first description becomes the notes, though the whole list has to be freed.
      if (const char* v = e_cal_component_text_get_value(static_cast<ECalComponentText*>(descriptions->data))) event.notes = v;
      g_slist_free_full(descriptions, reinterpret_cast<GDestroyNotify>(e_cal_component_text_free));
    }
    return event;
  }

  Reminder readReminder(ECalClient* calClient, ESource* source, ECalComponent* comp) {
    Reminder reminder;
    // No recurrence id is added, so a reminder's identifier stands for the whole item.
    reminder.id = itemId(source, e_cal_component_get_uid(comp));
    reminder.title = summaryOf(comp);
    DateTimeHolder due(e_cal_component_get_due(comp));
    if (due.value && e_cal_component_datetime_get_value(due.value)) {
      ICalTime* value = e_cal_component_datetime_get_value(due.value);
      // Floating means neither UTC nor a named zone: a plain wall-clock time.
      const bool floating = !i_cal_time_is_utc(value) &&
                            !(e_cal_component_datetime_get_tzid(due.value) && *e_cal_component_datetime_get_tzid(due.value));
      ICalTime* local = nullptr;
      // Dates and floating times keep their fields as written, since converting them could move
      // the day. Others are shown in the system's zone: 22:00 UTC in a zone two hours ahead
      // becomes 00:00 of the next day.
      if (floating || i_cal_time_is_date(value)) {
        local = i_cal_time_clone(value);
      } else {
        const std::time_t t = system_clock::to_time_t(instant(calClient, due.value));
        local = i_cal_time_new_from_timet_with_zone(t, FALSE, e_cal_util_get_system_timezone());
      }
      // A due date without a time is reported as midnight, with hour and minute 0.
      reminder.due = DueComponents{i_cal_time_get_year(local), i_cal_time_get_month(local), i_cal_time_get_day(local),
                                   i_cal_time_is_date(local) ? 0 : i_cal_time_get_hour(local),
                                   i_cal_time_is_date(local) ? 0 : i_cal_time_get_minute(local)};
      g_object_unref(local);
    }
    ICalTime* completedAt = e_cal_component_get_completed(comp);
    // Either sign is enough, the status or a completion time. setReminderCompleted therefore has
    // to clear both when it reopens a reminder.
    reminder.completed = e_cal_component_get_status(comp) == I_CAL_STATUS_COMPLETED || completedAt != nullptr;
    if (completedAt) g_object_unref(completedAt);
    return reminder;
  }

  // The component with this uid, or absent when the source has none.
  std::variant<GObjectRef<ECalComponent>, CalendarError> fetch(ECalClient* calClient, const std::string& uid) {
    ICalComponent* icomp = nullptr;
    ErrorHolder error;
    if (!e_cal_client_get_object_sync(calClient, uid.c_str(), nullptr, &icomp, nullptr, error.out())) {
      // "Not found" is an empty reference and not an error, so callers can tell an absent item
      // from a failed call.
      if (error.error && g_error_matches(error.error, E_CAL_CLIENT_ERROR, E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND))
        return GObjectRef<ECalComponent>();
      return CalendarError{error.message()};
    }
    if (!icomp) return GObjectRef<ECalComponent>();
    // A recurring item with detached instances comes back wrapped in a VCALENDAR: take its
    // first event or task.
    if (i_cal_component_isa(icomp) == I_CAL_VCALENDAR_COMPONENT) {
      ICalComponent* inner = i_cal_component_get_first_real_component(icomp);
      // Cloned so that the component outlives its wrapper, which is released just below.
      ICalComponent* copy = inner ? i_cal_component_clone(inner) : nullptr;
      if (inner) g_object_unref(inner);
      g_object_unref(icomp);
      if (!copy) return GObjectRef<ECalComponent>();
      icomp = copy;
    }
    return GObjectRef<ECalComponent>(e_cal_component_new_from_icalcomponent(icomp));  // takes icomp
  }

  // The occurrence that an identifier names, as the series makes it (or as a detached instance
  // changed it); absent when the series has none at that recurrence id (never had, or it was
  // removed).
  CalendarResult<std::optional<CalendarEvent>> findOccurrence(const SplitId& parts) {
    // Expects a connected registry; event() sees to that before calling.
    bool missing = false;
    auto connected = clientForUid(parts.source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, missing);
    if (missing) return std::optional<CalendarEvent>();
    if (auto* error = std::get_if<CalendarError>(&connected)) return *error;
    ECalClient* calClient = std::get<ECalClient*>(connected);
    auto master = fetchMaster(calClient, parts.object);
    if (auto* error = std::get_if<CalendarError>(&master)) return *error;
    ICalComponent* series = std::get<ICalComponent*>(master);
    // A series that is gone counts as an absent occurrence, not as a failure.
    if (!series) return std::optional<CalendarEvent>();
    GObjectRef<ESource> source(e_source_registry_ref_source(registry.get(), parts.source.c_str()));
    // The occurrences around the recurrence id's date (whatever its zone), matched by their ids.
    std::time_t around = 0;
    if (ICalTime* at = i_cal_time_new_from_string(parts.recurrence.c_str())) {
      // The id is read as if it were UTC, which can be off by some hours for other zones. Two days
      // either way cover that: 20310506T090000 searches from 4 May 09:00 to 8 May 09:00.
      around = i_cal_time_as_timet_with_zone(at, utcZone());
      g_object_unref(at);
    }
    // The library takes a plain C callback, so the lambda cannot capture anything and gets its
    // state through this struct.
    struct Match {
      Impl* impl;
      ECalClient* client;
      ESource* source;
      const std::string* wanted;
      std::optional<CalendarEvent> found;
    } match{this, calClient, source.get(), &parts.recurrence, std::nullopt};
    const std::string wantedId = itemId(source.get(), parts.object.c_str(), parts.recurrence);
    e_cal_client_generate_instances_for_object_sync(
        calClient, series, around - 2 * 86400, around + 2 * 86400, nullptr,
        [](ICalComponent* icomp, ICalTime* start, ICalTime* end, gpointer data, GCancellable*, GError**) -> gboolean {
          auto* m = static_cast<Match*>(data);
          // Compared as text. TRUE asks for the next occurrence, so the neighbours of a daily
          // series inside the window are passed over; FALSE ends the search at the match.
          if (recurrenceIdOf(icomp, start) != *m->wanted) return TRUE;
          m->found = m->impl->readOccurrence(m->client, m->source, icomp, start, end);
          return FALSE;
        },
        &match);
    g_object_unref(series);
    // The answer carries the very identifier that was asked for.
    if (match.found) match.found->id = wantedId;
    return match.found;
  }

  // The series' own component (the one without a recurrence id), owned by the caller; none when
  // the source has no item with this uid.
  std::variant<ICalComponent*, CalendarError> fetchMaster(ECalClient* calClient, const std::string& uid) {
    ICalComponent* icomp = nullptr;
    ErrorHolder error;
    if (!e_cal_client_get_object_sync(calClient, uid.c_str(), nullptr, &icomp, nullptr, error.out())) {
      if (error.error && g_error_matches(error.error, E_CAL_CLIENT_ERROR, E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND))
        return static_cast<ICalComponent*>(nullptr);
      return CalendarError{error.message()};
    }
    // An item that comes unwrapped is already the series itself and is passed on as it is, null
    // included.
    if (!icomp || i_cal_component_isa(icomp) != I_CAL_VCALENDAR_COMPONENT) return icomp;
    // With detached instances the item comes wrapped: its master is the event without an id.
    ICalComponent* master = nullptr;
    // Each step returns a new reference, so the loop runs on after the master is found in order to
    // release the rest.
    for (ICalComponent* inner = i_cal_component_get_first_component(icomp, I_CAL_VEVENT_COMPONENT); inner;
         inner = i_cal_component_get_next_component(icomp, I_CAL_VEVENT_COMPONENT)) {
      // The clone lets the master outlive the wrapper. Detached instances are skipped because
      // changes such as restoring an occurrence belong to the series.
      if (!master && !e_cal_util_component_is_instance(inner)) master = i_cal_component_clone(inner);
      g_object_unref(inner);
    }
    g_object_unref(icomp);
    return master;
  }

  // Stores a new component (taking it) and answers its identifier.
  CalendarResult<std::string> create(ESource* source, ECalClient* calClient, ICalComponent* comp) {
    gchar* uid = nullptr;
    ErrorHolder error;
    const bool saved =
        e_cal_client_create_object_sync(calClient, comp, E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, error.out());
    // Released before the outcome is looked at, so the component is given up on success and
    // failure alike; the caller must not use it afterwards.
    g_object_unref(comp);
    if (!saved) return CalendarError{error.message()};
    // The identifier is built from the uid that the service answers, not from the one generated
    // beforehand.
    std::string id = itemId(source, uid);
    g_free(uid);
    return id;
  }

  // The item an identifier names, read by `read`; absent when the identifier, its source or the
  // item is unknown, or the item is of another kind.
  template <class Item>
  CalendarResult<std::optional<Item>> findOne(const std::string& id, ECalClientSourceType type,
                                              ECalComponentVType vtype,
                                              Item (Impl::*read)(ECalClient*, ESource*, ECalComponent*)) {
    if (auto error = connectRegistry()) return CalendarError{*error};
    const auto parts = splitId(id);
    // A malformed identifier is answered like an unknown one: absent, without an error.
    if (!parts) return std::optional<Item>();
    bool missing = false;
    auto connected = clientForUid(parts->source, type, missing);
    if (missing) return std::optional<Item>();
    if (auto* error = std::get_if<CalendarError>(&connected)) return *error;
    auto fetched = fetch(std::get<ECalClient*>(connected), parts->object);
    if (auto* error = std::get_if<CalendarError>(&fetched)) return *error;
    auto& comp = std::get<GObjectRef<ECalComponent>>(fetched);
    // The kind is checked again on the component itself, so a task is never read as an event or
    // the other way round.
    if (!comp || e_cal_component_get_vtype(comp.get()) != vtype) return std::optional<Item>();
    GObjectRef<ESource> source(e_source_registry_ref_source(registry.get(), parts->source.c_str()));
    // The item's type decides the reader, passed in as a member function pointer; readEvent and
    // readReminder share this signature.
    return std::optional<Item>((this->*read)(std::get<ECalClient*>(connected), source.get(), comp.get()));
  }

  // Removes the item an identifier names; `unknownId` is the error for a text that is no identifier.
  std::optional<CalendarError> removeItem(const std::string& id, ECalClientSourceType type, const char* unknownId) {
    if (auto error = connectRegistry()) return CalendarError{*error};
    const auto parts = splitId(id);
    if (!parts) return CalendarError{unknownId};
    bool missing = false;
    auto connected = clientForUid(parts->source, type, missing);
    // The missing flag is not consulted: removing from an unknown source is an error, where a
    // lookup would answer absent.
    if (auto* error = std::get_if<CalendarError>(&connected)) return *error;
    ErrorHolder error;
    // An occurrence's identifier takes out that occurrence only; an item's, the whole item.
    const bool one = !parts->recurrence.empty();
    // Removing with E_CAL_OBJ_MOD_THIS keeps the rest of the series, and restoreEvent can bring
    // that occurrence back later.
    if (!e_cal_client_remove_object_sync(std::get<ECalClient*>(connected), parts->object.c_str(),
                                         one ? parts->recurrence.c_str() : nullptr,
                                         one ? E_CAL_OBJ_MOD_THIS : E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE,
                                         nullptr, error.out())) {
      return CalendarError{error.message()};
    }
    return std::nullopt;
  }

  // Every occurrence in [from, to) of every enabled calendar: a repeating event once per
  // occurrence, each with its own start and identifier.
  CalendarResult<std::vector<CalendarEvent>> listOccurrences(system_clock::time_point from, system_clock::time_point to) {
    if (auto error = connectRegistry()) return CalendarError{*error};
    // Carries the state for the C callback, as in findOccurrence. It is made anew for each
    // calendar, while all of them append to the same list.
    struct Collect {
      Impl* impl;
      ECalClient* client;
      ESource* source;
      std::vector<CalendarEvent>* out;
    };
    std::vector<CalendarEvent> out;
    auto failure = forEachClient(E_SOURCE_EXTENSION_CALENDAR, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                 [&](ECalClient* calClient, ESource* source) -> std::optional<CalendarError> {
      Collect collect{this, calClient, source, &out};
      e_cal_client_generate_instances_sync(
          calClient, system_clock::to_time_t(from), system_clock::to_time_t(to), nullptr,
          [](ICalComponent* icomp, ICalTime* start, ICalTime* end, gpointer data, GCancellable*, GError**) -> gboolean {
            auto* c = static_cast<Collect*>(data);
            c->out->push_back(c->impl->readOccurrence(c->client, c->source, icomp, start, end));
            // Continues the enumeration; every occurrence is wanted here.
            return TRUE;
          },
          &collect);
      return std::nullopt;
    });
    // One calendar that fails to open fails the whole listing, so the caller never takes a partial
    // list for a complete one.
    if (failure) return *failure;
    // Those that overlap the range; a zero-length one counts when it lies inside it.
    std::erase_if(out, [&](const CalendarEvent& e) {
      // For 09:00 to 10:00, an event from 08:30 to 09:30 stays, one from 08:00 to 09:00 goes
      // because it only touches the start, and one beginning at 10:00 goes too. An event of zero
      // length at 09:00 stays.
      return !(e.start < to && (e.end > from || (e.end == e.start && e.start >= from)));
    });
    return out;
  }

  // Calls `visit` with the connected client of every enabled source of the kind, until it answers
  // an error; that error, or the one connecting gave.
  template <class Visit>
  std::optional<CalendarError> forEachClient(const char* extension, ECalClientSourceType type, Visit visit) {
    // The list owns a reference to each source. Visitors get a borrowed pointer that they must not
    // keep beyond their call.
    GList* sources = e_source_registry_list_enabled(registry.get(), extension);
    std::optional<CalendarError> failure;
    // Stops at the first failure, but still reaches the release of the list below.
    for (GList* it = sources; it && !failure; it = it->next) {
      ESource* source = E_SOURCE(it->data);
      auto connected = client(source, type);
      if (auto* error = std::get_if<CalendarError>(&connected)) failure = *error;
      else failure = visit(std::get<ECalClient*>(connected), source);
    }
    g_list_free_full(sources, g_object_unref);
    return failure;
  }

  // Collects every item that the query selects from all enabled sources of a kind. As with events,
  // one failing source makes the whole answer an error.
  template <class Item, class Read>
  CalendarResult<std::vector<Item>> listAll(const char* extension, ECalClientSourceType type, const std::string& sexp,
                                            Read read) {
    if (auto error = connectRegistry()) return CalendarError{*error};
    std::vector<Item> out;
    auto failure = forEachClient(extension, type, [&](ECalClient* calClient, ESource* source) -> std::optional<CalendarError> {
      GSList* comps = nullptr;
      ErrorHolder error;
      if (!e_cal_client_get_object_list_as_comps_sync(calClient, sexp.c_str(), &comps, nullptr, error.out()))
        return CalendarError{error.message()};
      // The reader copies the values out, because the components are released right after the
      // loop.
      for (GSList* c = comps; c; c = c->next) out.push_back(read(calClient, source, E_CAL_COMPONENT(c->data)));
      e_util_free_nullable_object_slist(comps);
      return std::nullopt;
    });
    if (failure) return *failure;
    return out;
  }
};

// Nothing is contacted on construction; the first operation connects.
LibecalCalendarStore::LibecalCalendarStore() : impl_(std::make_unique<Impl>()) {}
LibecalCalendarStore::~LibecalCalendarStore() = default;

// Access here means only that the registry can be reached, so asking for it also opens the
// connection that later calls use.
CalendarAccess LibecalCalendarStore::access() {
  if (auto error = impl_->connectRegistry()) return CalendarAccess::failed(*error);
  return CalendarAccess::granted();
}

bool LibecalCalendarStore::hasDefaultEventCalendar() {
  // A failed connection is answered with false, just like a missing default; access() is where the
  // reason can be read.
  if (impl_->connectRegistry()) return false;
  GObjectRef<ESource> source(e_source_registry_ref_default_calendar(impl_->registry.get()));
  return static_cast<bool>(source);
}

CalendarResult<std::string> LibecalCalendarStore::saveEvent(const NewEvent& event) {
  if (auto error = impl_->connectRegistry()) return CalendarError{*error};
  // New events go to the user's default calendar, and without one nothing is created.
  GObjectRef<ESource> source(e_source_registry_ref_default_calendar(impl_->registry.get()));
  if (!source) return CalendarError{"there is no default calendar"};
  auto connected = impl_->client(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
  if (auto* error = std::get_if<CalendarError>(&connected)) return *error;

  // Created only after the checks that can return early, because from here on the raw pointer has
  // to reach create(), which releases it.
  ICalComponent* comp = withNewUid(i_cal_component_new_vevent());
  i_cal_component_set_summary(comp, event.title.c_str());
  // Stored as UTC instants in whole seconds; the zone in which the user entered the time is not
  // kept.
  ICalTime* start = i_cal_time_new_from_timet_with_zone(system_clock::to_time_t(event.start), FALSE, utcZone());
  ICalTime* end = i_cal_time_new_from_timet_with_zone(system_clock::to_time_t(event.end), FALSE, utcZone());
  i_cal_component_set_dtstart(comp, start);
  i_cal_component_set_dtend(comp, end);
  // The component holds its own copy of both times, so the originals are released here.
  g_object_unref(start);
  g_object_unref(end);
  if (!event.notes.empty()) i_cal_component_set_description(comp, event.notes.c_str());

  return impl_->create(source.get(), std::get<ECalClient*>(connected), comp);
}

CalendarResult<std::vector<CalendarEvent>> LibecalCalendarStore::events(system_clock::time_point from,
                                                                    system_clock::time_point to) {
  return impl_->listOccurrences(from, to);
}

CalendarResult<std::optional<CalendarEvent>> LibecalCalendarStore::event(const std::string& id) {
  // An identifier with a recurrence part needs the series expanded to find its times, while any
  // other names a stored item that can be read directly.
  if (const auto parts = splitId(id); parts && !parts->recurrence.empty()) {
    if (auto error = impl_->connectRegistry()) return CalendarError{*error};
    return impl_->findOccurrence(*parts);
  }
  return impl_->findOne<CalendarEvent>(id, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, E_CAL_COMPONENT_EVENT, &Impl::readEvent);
}

std::optional<CalendarError> LibecalCalendarStore::removeEvent(const std::string& id) {
  // The identifier alone decides the extent: with a recurrence part one occurrence goes, without
  // it the event and all its repetitions.
  return impl_->removeItem(id, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, "no event has that identifier");
}

std::optional<CalendarError> LibecalCalendarStore::restoreEvent(const std::string& id) {
  if (auto error = impl_->connectRegistry()) return CalendarError{*error};
  const auto parts = splitId(id);
  // Only single occurrences can come back, since their series still exists; an event removed as a
  // whole leaves nothing here to rebuild it from.
  if (!parts || parts->recurrence.empty()) return CalendarError{"only a removed occurrence of a repeating event can be put back"};
  bool missing = false;
  auto connected = impl_->clientForUid(parts->source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, missing);
  if (auto* error = std::get_if<CalendarError>(&connected)) return *error;
  ECalClient* calClient = std::get<ECalClient*>(connected);
  auto master = impl_->fetchMaster(calClient, parts->object);
  if (auto* error = std::get_if<CalendarError>(&master)) return *error;
  ICalComponent* series = std::get<ICalComponent*>(master);
  if (!series) return CalendarError{"the repeating event is gone"};
  // Removing an occurrence left an exception date for it in the series: taking that out brings
  // the occurrence back as the series makes it.
  std::vector<ICalProperty*> exceptions;
  // Matches are gathered first and removed afterwards, because removing a property during the walk
  // would disturb the component's iteration.
  for (ICalProperty* prop = i_cal_component_get_first_property(series, I_CAL_EXDATE_PROPERTY); prop;
       prop = i_cal_component_get_next_property(series, I_CAL_EXDATE_PROPERTY)) {
    ICalTime* when = i_cal_property_get_exdate(prop);
    // The exception date is compared as text with the recurrence part. A matching property keeps
    // its reference for the removal below, and the others are released at once.
    if (when && takeText(i_cal_time_as_ical_string(when)) == parts->recurrence) exceptions.push_back(prop);
    else g_object_unref(prop);
    if (when) g_object_unref(when);
  }
  // Kept in a variable instead of returning early, so that the series is released on every path
  // below.
  std::optional<CalendarError> result;
  if (exceptions.empty()) {
    result = CalendarError{"that occurrence was not removed from its series"};
  } else {
    for (ICalProperty* prop : exceptions) {
      i_cal_component_remove_property(series, prop);
      g_object_unref(prop);
    }
    ErrorHolder error;
    // Until this call only the local copy has changed. The series is written back as a whole, now
    // without the exception date.
    if (!e_cal_client_modify_object_sync(calClient, series, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, nullptr,
                                         error.out()))
      result = CalendarError{error.message()};
  }
  g_object_unref(series);
  return result;
}

CalendarResult<std::string> LibecalCalendarStore::saveReminder(const NewReminder& reminder) {
  if (auto error = impl_->connectRegistry()) return CalendarError{*error};
  // Reminders go to the default task list, which is chosen separately from the default calendar.
  GObjectRef<ESource> source(e_source_registry_ref_default_task_list(impl_->registry.get()));
  if (!source) return CalendarError{"there is no default task list"};
  auto connected = impl_->client(source.get(), E_CAL_CLIENT_SOURCE_TYPE_TASKS);
  if (auto* error = std::get_if<CalendarError>(&connected)) return *error;

  ICalComponent* comp = withNewUid(i_cal_component_new_vtodo());
  i_cal_component_set_summary(comp, reminder.title.c_str());
  // Without a due moment the task gets no due property, and readReminder later leaves the field
  // empty.
  if (reminder.due) {
    // Floating wall-clock fields: the due moment stays at its hour wherever the user travels.
    ICalTime* due = i_cal_time_new_null_time();
    i_cal_time_set_date(due, reminder.due->year, reminder.due->month, reminder.due->day);
    i_cal_time_set_time(due, reminder.due->hour, reminder.due->minute, 0);
    // Marks the value as a date with a time. As a bare date it would lose its hour and minute, and
    // a reminder due at 15:30 would read back as 00:00.
    i_cal_time_set_is_date(due, FALSE);
    i_cal_component_set_due(comp, due);
    g_object_unref(due);
  }
  return impl_->create(source.get(), std::get<ECalClient*>(connected), comp);
}

CalendarResult<std::vector<Reminder>> LibecalCalendarStore::reminders() {
  // The query "#t" is true for every object, so completed reminders are listed as well as open
  // ones.
  return impl_->listAll<Reminder>(E_SOURCE_EXTENSION_TASK_LIST, E_CAL_CLIENT_SOURCE_TYPE_TASKS, "#t",
                                  [&](ECalClient* c, ESource* s, ECalComponent* comp) {
                                    return impl_->readReminder(c, s, comp);
                                  });
}

CalendarResult<std::optional<Reminder>> LibecalCalendarStore::reminder(const std::string& id) {
  // Absent covers an unknown identifier, an unknown list and an item that is no task; an error
  // means that the service itself failed.
  return impl_->findOne<Reminder>(id, E_CAL_CLIENT_SOURCE_TYPE_TASKS, E_CAL_COMPONENT_TODO, &Impl::readReminder);
}

std::optional<CalendarError> LibecalCalendarStore::removeReminder(const std::string& id) {
  return impl_->removeItem(id, E_CAL_CLIENT_SOURCE_TYPE_TASKS, "no reminder has that identifier");
}

std::optional<CalendarError> LibecalCalendarStore::setReminderCompleted(const std::string& id, bool completed) {
  if (auto error = impl_->connectRegistry()) return CalendarError{*error};
  const auto parts = splitId(id);
  // Unlike reminder(), which answers absent, a change to an unknown item has to be reported as an
  // error.
  if (!parts) return CalendarError{"no reminder has that identifier"};
  bool missing = false;
  auto connected = impl_->clientForUid(parts->source, E_CAL_CLIENT_SOURCE_TYPE_TASKS, missing);
  if (auto* error = std::get_if<CalendarError>(&connected)) return *error;
  ECalClient* calClient = std::get<ECalClient*>(connected);
  auto fetched = impl_->fetch(calClient, parts->object);
  if (auto* error = std::get_if<CalendarError>(&fetched)) return *error;
  auto& comp = std::get<GObjectRef<ECalComponent>>(fetched);
  if (!comp) return CalendarError{"no reminder has that identifier"};
  // Status, completion time and percentage change together, so that programs which look at only
  // one of them agree.
  if (completed) {
    ICalTime* now = i_cal_time_new_current_with_zone(utcZone());
    e_cal_component_set_completed(comp.get(), now);
    g_object_unref(now);
    e_cal_component_set_status(comp.get(), I_CAL_STATUS_COMPLETED);
    e_cal_component_set_percent_complete(comp.get(), 100);
  } else {
    // The completion time has to go too, because readReminder takes its mere presence as
    // completed.
    e_cal_component_set_completed(comp.get(), nullptr);
    e_cal_component_set_status(comp.get(), I_CAL_STATUS_NEEDSACTION);
    e_cal_component_set_percent_complete(comp.get(), 0);
  }
  ErrorHolder error;
  // The edits above touch only the fetched copy; this call stores them. The inner component still
  // belongs to comp, so it is not released here.
  if (!e_cal_client_modify_object_sync(calClient, e_cal_component_get_icalcomponent(comp.get()), E_CAL_OBJ_MOD_ALL,
                                       E_CAL_OPERATION_FLAG_NONE, nullptr, error.out())) {
    return CalendarError{error.message()};
  }
  return std::nullopt;
}

}  // namespace kestro::platform

// The Evolution module's entries (eds_store_loading.cpp): stores owned by the caller.
extern "C" __attribute__((visibility("default"))) kestro::platform::EdsCalendarStore* kestro_make_calendar_store() {
  // The C linkage gives the function a plain, unmangled name that can be looked up at run time.
  // The caller must delete the store, which works through the base pointer because the destructor
  // is virtual.
  return new kestro::platform::LibecalCalendarStore();
}
