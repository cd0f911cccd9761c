#pragma once
// A model call's value or the LLMCompletionError that prevented it. Errors are values: nothing
// in the model service throws across its boundary.

#include "core/llm/llm_completion_error.h"
#include "core/result/value_or_error.h"

namespace kestro {

template <typename T>
using LLMResult = ValueOrError<T, LLMCompletionError>;

}  // namespace kestro
