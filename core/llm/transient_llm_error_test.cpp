/*
 * Runs one table of errors with their expected answers through isTransientLLMError, covering HTTP
 * statuses, a dropped stream, transport kinds and errors that must not be retried.
 */
#include "core/llm/transient_llm_error.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using E = LLMCompletionError;
using T = LLMCompletionError::Transport;

TEST(TransientLLMError, OnlyBusyOrUnreachableServicesAreRetried) {
  // 499 and 500 stand on either side of the `> 499` test. A managedAPI error stays false even with
  // the code rate_limited, since only its kind is looked at.
  const std::pair<E, bool> cases[] = {
      {E::http(408, ""), true},
      {E::http(429, "{}"), true},
      {E::http(500, ""), true},
      {E::http(503, ""), true},
      {E::http(529, ""), true},
      {E::http(499, ""), false},
      {E::http(404, ""), false},
      {E::http(401, ""), false},
      {E::streamDropped("cut"), true},
      {E::transport(T::hostNotFound, "no host"), true},
      {E::transport(T::connectionFailed, "reset"), true},
      {E::transport(T::timedOut, "slow"), false},
      {E::transport(T::cancelled, "stop"), false},
      {E::transport(T::tlsFailed, "cert"), false},
      {E::transport(T::other, "?"), false},
      {E::managedAPI("rate_limited", "busy"), false},
      {E::invalidURL("x"), false},
      {E::decode("bad"), false},
      {E::noAPIKey(), false},
      {E::noQwenKey(), false},
      {E::noKestroSession(), false},
      {E::imageTooLarge(10), false},
  };
  // The description goes into the failure text, which would not tell the row otherwise.
  for (const auto& [error, transient] : cases)
    EXPECT_EQ(isTransientLLMError(error), transient) << error.errorDescription();
}

}  // namespace
}  // namespace kestro
