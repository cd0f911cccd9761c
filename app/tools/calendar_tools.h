#pragma once
// The six calendar and reminder tools: add_calendar_event, find_calendar_event,
// delete_calendar_event, add_reminder, find_reminder, delete_reminder. The add tools record what
// they created in the action history so that undo_last_action can take it back; the find tools
// print the identifiers that the delete tools take.

#include "app/tools/action_history.h"
#include "app/tools/tool_environment.h"
#include "app/tools/tool_handler_table.h"
#include "platform/calendar.h"

namespace kestro {

class CalendarTools {
 public:
  CalendarTools(platform::Calendar& calendar, ActionHistory& history, ToolEnvironment environment);

  void registerInto(ToolHandlerTable& table);

  QCoro::Task<ToolExecutionResult> addCalendarEvent(ToolCall call);
  QCoro::Task<ToolExecutionResult> findCalendarEvent(ToolCall call);
  QCoro::Task<ToolExecutionResult> deleteCalendarEvent(ToolCall call);
  QCoro::Task<ToolExecutionResult> addReminder(ToolCall call);
  QCoro::Task<ToolExecutionResult> findReminder(ToolCall call);
  QCoro::Task<ToolExecutionResult> deleteReminder(ToolCall call);

  static constexpr std::string_view kCalendarAccessDenied =
      "Calendar access denied. Turn on your calendars in your desktop's calendar settings (Evolution Data Server).";
  static constexpr std::string_view kRemindersAccessDenied =
      "Reminders access denied. Turn on your task lists in your desktop's calendar settings (Evolution Data Server).";

 private:
  platform::Calendar& calendar_;
  ActionHistory& history_;
  ToolEnvironment env_;
};

}  // namespace kestro
