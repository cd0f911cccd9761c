#pragma once
// The local analysis call: the application's own language model (the user's key, or the
// managed account's "haiku" rung) is asked which passages of a text answer a query, and its
// reply is read against the whole text (core/reader/local_reader_analyzer.h). The reply is
// priced into the spend ledger's brain category before it is read, so an unusable reply is
// paid for too. On the managed account, a used-up allowance is answered by the on-device model
// where there is one (none on Linux: the allowance error stands).

#include <qcoro/qcorotask.h>

#include <string>
#include <variant>

#include "core/llm/llm_completion_error.h"
#include "core/reader/local_reader_analyzer.h"
#include "core/result/value_or_error.h"

namespace kestro {

class AppSettings;
class LLMCompletionService;
class SpendLedgerStore;

// The model call's error, or the reader's "Local analysis returned no usable phrases.".
struct LocalAnalysisError {
  std::variant<LLMCompletionError, ArticleReaderError> cause;
  std::string description() const;
  friend bool operator==(const LocalAnalysisError&, const LocalAnalysisError&) = default;
};

namespace LocalReaderAnalyzer {

struct Services {
  LLMCompletionService& llm;
  AppSettings& settings;
  SpendLedgerStore& spend;
};

// Main thread (the settings, the ledger and the model service live there).
QCoro::Task<ValueOrError<ReaderAnalysis, LocalAnalysisError>> analyze(std::string text, std::string query,
                                                                      Services services);

}  // namespace LocalReaderAnalyzer

}  // namespace kestro
