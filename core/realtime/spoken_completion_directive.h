#pragma once
// The instruction that tells the realtime model how to speak a finished delegated task's result,
// chosen by the outcome: paused for an app connection, not done because the user must act,
// failed, a status report of unfinished work, a spoken answer (now, or to an earlier question),
// or a result shown on screen (just now, or of an earlier task). Pure.

#include <string>
#include <string_view>

namespace kestro {

// `summary` is the agent's result, already clipped; only the first 120 characters of `task`
// appear in the text.
std::string spokenCompletionDirective(std::string_view summary, std::string_view task, bool conversationMovedOn,
                                      bool succeeded, bool pendingConnection);

}  // namespace kestro
