// The app suggestion over a user's turn: ComposioAppSuggestionEngine::suggest with the 200
// toolkits of a full catalog and a 2,000-character turn (the user's words and the reply joined).
// Target: under 0.5 ms per call.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/mcp/composio_app_suggestion_engine.h"

namespace {

using namespace kestro;

// Builds 200 toolkits with distinct names from 20 first words and 10 second words. The first word
// changes at every step and the second at every twentieth, so toolkit 0 is "Google Calendar" and
// toolkit 20 is "Google Sheets"; removing a word from either list would make names repeat.
std::vector<ComposioToolkit> catalog() {
  const std::vector<std::string> first = {"Google", "Microsoft", "Zoho",  "Open",   "Smart",  "Cloud", "Team",
                                          "Quick",  "Data",      "Pipe",  "Hub",    "Flow",   "Task",  "Form",
                                          "Mail",   "Social",    "Sales", "Market", "Ledger", "Ticket"};
  const std::vector<std::string> second = {"Calendar", "Sheets", "Docs", "Drive",  "Desk",
                                           "Books",    "Notes",  "Chat", "Boards", "Tracker"};
  std::vector<ComposioToolkit> toolkits;
  for (std::size_t i = 0; toolkits.size() < 200; ++i) {
    const std::string name = first[i % first.size()] + " " + second[(i / first.size()) % second.size()];
    std::string slug;
    // The slug is the name in lower case without spaces. std::tolower is undefined for negative
    // values other than EOF, hence the cast to unsigned char first.
    for (char c : name)
      if (c != ' ') slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    toolkits.push_back({slug + std::to_string(i), name, "Connects Kestro to " + name + "."});
  }
  return toolkits;
}

std::string turn() {
  const std::string sentence =
      "Could you look at my schedule for next week, move the planning meeting with the design team to "
      "Thursday afternoon, and then draft a short note to everyone who was invited explaining why? ";
  std::string text;
  while (text.size() < 1900) text += sentence;
  text += "Also add the budget review to my Zoho Ledger Books and tell Anna.";
  return text.substr(0, 2000);
}

void BM_SuggestApp(benchmark::State& state) {
  // The catalog, the text and the enabled set are made before the loop, so the timing covers the
  // suggestion alone.
  const std::vector<ComposioToolkit> toolkits = catalog();
  const std::string text = turn();
  // This is the slug of toolkit 0, its index included, so it has to change if the naming in
  // catalog() does.
  const std::set<std::string> enabled{"googlecalendar0"};
  for (auto _ : state) {
    auto suggestion = ComposioAppSuggestionEngine::suggest(text, toolkits, enabled);
    benchmark::DoNotOptimize(suggestion);
  }
}
BENCHMARK(BM_SuggestApp)->Unit(benchmark::kMicrosecond);

}  // namespace
