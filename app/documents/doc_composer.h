#pragma once
// The ghost-writer behind `write_in_doc`: one model composition of the requested piece, handed
// back at once as a stream of text deltas (typed while the model still writes) and a task with
// the finished text and its cost. Figure markers pass through untouched; the typing engine cuts
// them out. A small in-memory draft cache replays the same request's earlier draft (a retry
// after an interrupted run) without a second model call and at no cost.
//
// Main thread only. The managed account or the user's own key, by the access mode in force, as
// the model service decides; every composition with token usage is priced into the spend ledger.

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/base/clock.h"
#include "app/base/cancellation_token.h"
#include "app/documents/delta_stream.h"
#include "core/documents/write_in_doc_request.h"
#include "core/llm/llm_result.h"

namespace kestro {

class AppSettings;
class LLMCompletionService;
class SpendLedgerStore;

class DocComposer {
 public:
  struct SourceHint {
    std::string title;
    std::string url;
    std::string snippet;  // only the first 160 characters reach the prompt
    friend bool operator==(const SourceHint&, const SourceHint&) = default;
  };

  struct CachedDraft {
    std::string text;
    std::string model;
    WallTime composedAt;
  };

  struct Completion {
    std::string text;  // trimmed; may be empty
    double costUSD = 0;
    std::string model;
    bool fromCache = false;
    friend bool operator==(const Completion&, const Completion&) = default;
  };

  struct Composition {
    std::shared_ptr<DeltaStream> deltas;
    QCoro::Task<LLMResult<Completion>> completion;
  };

  struct Services {
    LLMCompletionService& llm;
    AppSettings& settings;
    SpendLedgerStore& spend;
    const Clock& clock;
  };

  static constexpr std::size_t draftCacheSize = 12;
  static constexpr std::size_t replayChunkSize = 80;
  static constexpr std::size_t maxSources = 6;
  static constexpr int maxOutputTokens = 9000;
  static constexpr double requestTimeoutSeconds = 300;

  explicit DocComposer(Services services);

  // Starts composing (or replaying) and answers at once; every failure arrives through the
  // completion, after the deltas have finished. Cancelling stops a replay between chunks and
  // abandons a model call.
  Composition stream(const WriteInDocRequest& request, const std::vector<SourceHint>& sources,
                     CancellationToken cancel = {});

  const CachedDraft* draft(const WriteInDocRequest& request) const;
  const std::map<std::string, CachedDraft>& drafts() const { return drafts_; }
  void remember(const std::string& text, const std::string& model, const WriteInDocRequest& request);

  static std::string cacheKey(const WriteInDocRequest& request);
  std::string composerModel() const;
  static std::int64_t targetWords(const WriteInDocRequest& request);
  static std::string systemPrompt(const WriteInDocRequest& request, const std::vector<SourceHint>& sources);
  static std::string userMessage(const WriteInDocRequest& request);
  static std::vector<std::string> chunked(const std::string& text, std::size_t size);

 private:
  QCoro::Task<LLMResult<Completion>> replay(CachedDraft draft, std::shared_ptr<DeltaStream> deltas,
                                            CancellationToken cancel);
  QCoro::Task<LLMResult<Completion>> compose(WriteInDocRequest request, std::string model, std::string system,
                                             std::string user, std::shared_ptr<DeltaStream> deltas,
                                             CancellationToken cancel);

  Services services_;
  std::map<std::string, CachedDraft> drafts_;
};

}  // namespace kestro
