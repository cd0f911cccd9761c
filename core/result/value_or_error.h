#pragma once
// A value, or the error that prevented it: the one shape of every result type in the core
// (`LLMResult`, `MCPOutcome`, `MCPCodecResult`, `AccountResult`, `sqlite::Result`). Errors are
// values: nothing throws across a module boundary. Reading the side that is not there is a
// programming error (asserted).

#include <cassert>
#include <utility>
#include <variant>

namespace kestro {

template <typename T, typename E>
class ValueOrError {
 public:
  ValueOrError(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  ValueOrError(E error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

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

  const E& error() const {
    assert(!ok());
    return std::get<1>(v_);
  }

  friend bool operator==(const ValueOrError&, const ValueOrError&) = default;

 private:
  std::variant<T, E> v_;
};

}  // namespace kestro
