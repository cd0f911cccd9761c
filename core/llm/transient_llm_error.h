#pragma once
// Whether a failed model call is worth one more try: the service was busy or briefly away, or
// the connection broke, rather than the request or the account being wrong.

#include "core/llm/llm_completion_error.h"

namespace kestro {

// True for HTTP 408, 429 and 500 and above, a dropped stream, and a connection that could not
// be made (host not found, connection failed); false for every other error, a timed-out or
// cancelled request included.
bool isTransientLLMError(const LLMCompletionError& error);

}  // namespace kestro
