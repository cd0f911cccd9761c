#pragma once
// A model call's value or the LLMCompletionError that prevented it. Errors are values: nothing
// in the model service throws across its boundary.

#include "core/llm/llm_completion_error.h"

#include <cassert>
#include <utility>
#include <variant>

namespace kestro {

template <typename T>
class LLMResult {
 public:
  LLMResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}               // NOLINT
  LLMResult(LLMCompletionError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const LLMCompletionError& error() const {
    assert(!ok());
    return std::get<1>(v_);
  }

 private:
  std::variant<T, LLMCompletionError> v_;
};

}  // namespace kestro
