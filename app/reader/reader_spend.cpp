/*
 * Prices one model reply from its token counts and books the amount: record() takes the cost from
 * replyCost() and adds it to the ledger.
 */
#include "app/reader/reader_spend.h"

#include "app/settings/app_settings.h"
#include "app/settings/spend_ledger_store.h"
#include "core/llm/brain_model.h"
#include "core/llm/llm_usage.h"
#include "core/reader/local_reader_analyzer.h"
#include "core/spend/provider_prices.h"

namespace kestro::ReaderSpend {

// The mode and the model are read at the time of pricing, so a setting changed between the call
// and its recording prices the reply by the new choice.
double replyCost(const AppSettings& settings, const LLMUsage& usage) {
  // The managed account runs these calls on its haiku rung, whatever brain model is chosen.
  const std::string model = settings.effectiveLLMAccessMode() == LLMAccessMode::kestroManaged
                                ? std::string(LocalReaderAnalyzer::kManagedModelID)
                                : std::string(modelID(settings.brainModel()));
  // Cache reads and writes have prices of their own, so the counts are passed apart and not
  // summed.
  return ProviderPrices::anthropicUSD(model, usage.nonCachedInputTokens, usage.cacheReadTokens,
                                      usage.cacheCreationTokens, usage.outputTokens);
}

void record(const AppSettings& settings, SpendLedgerStore& spend, const LLMUsage& usage) {
  const double cost = replyCost(settings, usage);
  if (cost > 0) spend.add(cost, SpendLedger::Category::brain);
}

}  // namespace kestro::ReaderSpend
