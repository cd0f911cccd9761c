#pragma once
// The price of the reader's one-shot model calls (the local analysis and the window summary),
// added to the spend ledger's brain category: on the managed account as the "haiku" model the
// calls run on, on the user's own key as the chosen brain model.

namespace kestro {

class AppSettings;
class SpendLedgerStore;
struct LLMUsage;

namespace ReaderSpend {

double replyCost(const AppSettings& settings, const LLMUsage& usage);
// Adds the reply's cost when it is above zero. Main thread.
void record(const AppSettings& settings, SpendLedgerStore& spend, const LLMUsage& usage);

}  // namespace ReaderSpend

}  // namespace kestro
