#pragma once
// A piece of context (what the pointer shows, the browser tab, a screenshot) fetched while the
// run goes on, then awaited or dropped. The fetch holds only its provider, never the runner; once
// cancelled it answers the empty value at once, and the provider's late answer is dropped.
// Main thread only.
//
//   auto tab = ContextFetch<std::optional<std::string>>::start(browserTabProvider);
//   ... other work ...
//   auto waiting = tab->value();
//   std::optional<std::string> url = co_await waiting;

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

#include "app/mcp/mcp_completion.h"

namespace kestro {

template <typename T>
class ContextFetch {
 public:
  using Provider = std::function<QCoro::Task<T>()>;

  // Starts asking the provider now (a missing provider answers the empty value).
  static std::shared_ptr<ContextFetch> start(Provider provider) {
    auto fetch = std::make_shared<ContextFetch>();
    ask(std::move(provider), fetch->answer_);
    return fetch;
  }

  // co_await the named result: the provider's answer, or the empty value once cancelled.
  typename MCPCompletion<T>::Awaiter value() { return answer_->wait(); }
  void cancel() { answer_->finish(T{}); }

 private:
  static QCoro::Task<> ask(Provider provider, std::shared_ptr<MCPCompletion<T>> answer) {
    if (!provider) {
      answer->finish(T{});
      co_return;
    }
    QCoro::Task<T> asking = provider();
    T value = co_await std::move(asking);
    answer->finish(std::move(value));
  }

  std::shared_ptr<MCPCompletion<T>> answer_ = std::make_shared<MCPCompletion<T>>();
};

}  // namespace kestro
