#pragma once
// Did the user explicitly ask for a task to run in the background ("do this in the background")?
// Asks about a running task ("how is the background task going") are not new background tasks.

#include <string_view>

namespace kestro::BackgroundIntent {

bool isExplicitBackgroundRequest(std::string_view task);
// The realtime task handler's question: the same answer.
bool shouldAutoBackground(std::string_view task);

}  // namespace kestro::BackgroundIntent
