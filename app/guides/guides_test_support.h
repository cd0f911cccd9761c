#pragma once
// Shared by the screen-guide tests: starting a coroutine and collecting its result while a
// ManualScheduler drives its pauses.

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace kestro::guides::testing {

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
  out->emplace(co_await std::move(task));
}

// Starts the task (it runs until its first pause) and answers where its result will land.
template <typename T>
std::shared_ptr<std::optional<T>> start(QCoro::Task<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  collect(std::move(task), out);
  return out;
}

}  // namespace kestro::guides::testing
