/*
 * Sorts a failed call by its kind, then by HTTP status or transport kind, into worth another try
 * or not.
 */
#include "core/llm/transient_llm_error.h"

namespace kestro {

bool isTransientLLMError(const LLMCompletionError& error) {
  using Kind = LLMCompletionError::Kind;
  using Transport = LLMCompletionError::Transport;
  switch (error.kind) {
    case Kind::http: return error.status == 408 || error.status == 429 || error.status > 499;
    case Kind::streamDropped: return true;
    case Kind::transport:
      return error.transportKind == Transport::hostNotFound || error.transportKind == Transport::connectionFailed;
    // Kinds without a case count as final, so a new retryable kind needs its own line.
    default: return false;
  }
}

}  // namespace kestro
