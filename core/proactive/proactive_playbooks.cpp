/*
 * Holds a fixed table of suggestion lines for each toolkit and flattens the entries for the
 * requested names into one list. The lists are joined without headings, so each line starts with
 * its own toolkit slug to show where it belongs.
 */
#include "core/proactive/proactive_playbooks.h"

#include "core/text/text.h"

namespace kestro::ProactivePlaybooks {

// The table is built on the first call, which C++ makes safe between threads, and is then shared
// by reference and never changed. Keys must be lower case, because lines() lower-cases a name
// before looking it up; a key with a capital would never be found.
const std::map<std::string, std::vector<std::string>>& byToolkit() {
  static const std::map<std::string, std::vector<std::string>> table{
      {"gmail",
       {"gmail: threads waiting on the user's reply for 3+ days \u2192 draft each reply in their voice, leave in Drafts",
        "gmail: a thread where the user promised something (\"I'll send\u2026\") that never went out \u2192 prepare it",
        "gmail: a recurring update they send (status, invoice, check-in) whose cadence has lapsed \u2192 draft this "
        "cycle's"}},
      {"googledocs",
       {"googledocs: a doc they've touched 3+ times recently \u2192 a structured next-draft pass (outline gaps, add "
        "missing sections)",
        "googledocs: scattered notes on one topic across episodes \u2192 consolidate into one organized brief",
        "googledocs: research they mentioned needing \u2192 a sourced one-page brief with takeaways and a "
        "recommendation"}},
      {"googlesheets",
       {"googlesheets: a tracker with a stale week \u2192 compute the delta, annotate what changed, flag anomalies",
        "googlesheets: numbers the user keeps re-deriving by hand \u2192 add the formulas/summary tab once"}},
      {"googlecalendar",
       {"googlecalendar: the next 7 days' commitments \u2192 a prep note for the heaviest one (context, materials, "
        "questions)",
        "googlecalendar: a recurring commitment with no follow-through task \u2192 line up the follow-through"}},
      {"notion", {"notion: a database/page growing stale against recent episode activity \u2192 reconcile and update it"}},
      {"slack", {"slack: threads where the user was mentioned and never answered \u2192 draft the replies"}},
      {"github",
       {"github: open review requests or stale branches the user owns \u2192 a summary with the one next action each"}},
  };
  return table;
}

std::vector<std::string> lines(const std::vector<std::string>& toolkits, std::size_t maxTotal) {
  std::vector<std::string> out;
  for (const std::string& name : toolkits) {
    auto it = byToolkit().find(text::lowercased(name));
    if (it == byToolkit().end()) continue;
    out.insert(out.end(), it->second.begin(), it->second.end());
    // Stops early once the limit is reached, so names near the front take precedence over later
    // ones.
    if (out.size() >= maxTotal) break;
  }
  // Whole lists are appended, so the last one can overshoot: with "gmail" and a limit of 2, three
  // lines go in and the third is removed here.
  if (out.size() > maxTotal) out.resize(maxTotal);
  return out;
}

}  // namespace kestro::ProactivePlaybooks
