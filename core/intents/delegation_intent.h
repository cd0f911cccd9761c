#pragma once
// What kind of help a delegated task wants (a guided tour of the screen, the assistant driving its
// own pointer, marks drawn on the screen, a spoken answer rather than an artefact), and whether an
// agent's final summary admits unfinished work or asks the user to act.

#include <string_view>

namespace kestro::DelegationIntent {

bool isScreenTourTask(std::string_view text);
bool isCursorDriveTask(std::string_view text);
bool isScreenAnnotateTask(std::string_view text);
// Speak the answer back rather than report a made artefact.
bool wantsSpokenAnswer(std::string_view text);
// Applied to an agent's summary.
bool reportsUnfinishedWork(std::string_view summary);
bool needsUserAction(std::string_view summary);

}  // namespace kestro::DelegationIntent
