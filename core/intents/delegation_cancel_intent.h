#pragma once
// Is an utterance only a request to stop the running delegated task? "no wait, stop" is; "stop
// highlighting the text" is not (the whole utterance must be a cancel phrase).

#include <string_view>

namespace kestro::DelegationCancelIntent {

bool isCancelAsk(std::string_view utterance);

}  // namespace kestro::DelegationCancelIntent
