#pragma once
// Reading a server's answer without stalling the thread that waits for it. An answer may hold as
// much as its request's body limit (kJsonAnswerMaxBytes for a JSON API) of whatever a broken or
// hostile server chose, and parsing a few megabytes of tiny JSON values, then freeing them, takes
// hundreds of milliseconds. A body longer than kInlineReadBytes is read on Qt's thread pool and
// only `read`'s result comes back, so that the parsed document is made and freed there; a
// shorter one, every answer a service normally gives, is read at once. (QPromise and the pool
// are Qt Core's: no module needs Qt Concurrent for this.)
//
//   const std::optional<Usage> usage = co_await readAnswer(std::move(response.body), &Usage::parse);
//
// `read` must be safe to run on another thread: a pure function of the body.

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QCoro/QCoroFuture>
#include <qcoro/qcorotask.h>

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace kestro {

inline constexpr std::size_t kInlineReadBytes = 64 << 10;

template <typename Read>
QCoro::Task<std::invoke_result_t<Read&, const std::string&>> readAnswer(std::string body, Read read) {
  using Result = std::invoke_result_t<Read&, const std::string&>;
  if (body.size() <= kInlineReadBytes) co_return read(body);
  auto promise = std::make_shared<QPromise<Result>>();
  QFuture<Result> reading = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start([promise, body = std::move(body), read = std::move(read)]() mutable {
    promise->addResult(read(body));
    promise->finish();
  });
  Result result = co_await reading;
  co_return result;
}

}  // namespace kestro
