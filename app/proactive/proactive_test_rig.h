#pragma once
// Shared by the proactive services' tests (header only): the session rig (a real session model
// over temporary preferences, a manual clock and scheduler, a spend ledger of its own) with a
// settable idle time, the proactive receipts captured in memory, a scripted planning call, and
// a real memory database in the temporary home.

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/proactive/proactive_context.h"
#include "app/session/session_test_support.h"
#include "app/voice/completion.h"
#include "core/memory/memory_store.h"
#include "core/memory/memory_test_support.h"
#include "core/proactive/morning_draft_store.h"
#include "core/testing/iso_time.h"
#include "platform/sim/sim_idle.h"

namespace kestro::testing {

inline WallTime atTime(std::string_view iso) { return isoTime(iso); }

// The planning call as a test scripts it: answers queued replies at once, else holds the call
// until `answer`.
class ScriptedPlanner {
 public:
  std::vector<BatchedRequest> requests;
  std::deque<LLMResult<LLMReply>> immediate;

  std::function<QCoro::Task<LLMResult<LLMReply>>(BatchedRequest)> entry() {
    return [this](BatchedRequest request) -> QCoro::Task<LLMResult<LLMReply>> {
      requests.push_back(std::move(request));
      Completion<LLMResult<LLMReply>> answer;
      held.push_back(answer);
      if (!immediate.empty()) {
        answer.complete(std::move(immediate.front()));
        immediate.pop_front();
      }
      return wait(answer);
    };
  }
  void answer(LLMResult<LLMReply> result) { held.back().complete(std::move(result)); }

 private:
  static QCoro::Task<LLMResult<LLMReply>> wait(Completion<LLMResult<LLMReply>> answer) {
    LLMResult<LLMReply> result = co_await answer;
    co_return result;
  }
  std::vector<Completion<LLMResult<LLMReply>>> held;
};

inline LLMReply planReply(std::string text, std::optional<LLMUsage> usage = std::nullopt) {
  return LLMReply{std::move(text), usage, {}, false};
}

struct ProactiveRig : SessionRig {
  platform::SimIdle idle;
  std::vector<Receipt> proactiveReceipts;
  std::string zone = "Europe/Berlin";

  ProactiveContext context() {
    return ProactiveContext{settings, scheduler, clock, idle, spend,
                            [this](std::string_view kind, const std::map<std::string, std::string>& detail,
                                   bool success, std::optional<std::string> error) {
                              proactiveReceipts.push_back({std::string(kind), detail, success, std::move(error)});
                            },
                            home.path(), zone};
  }
  // Wall time in the pinned zone's terms is given as UTC text here.
  void setNow(std::string_view iso) { clock.setNow(atTime(iso)); }

  std::vector<std::string> outcomes(std::string_view kind) const {
    std::vector<std::string> out;
    for (const Receipt& r : proactiveReceipts)
      if (r.kind == kind) out.push_back(r.detail.count("outcome") ? r.detail.at("outcome") : r.detail.count("gate") ? r.detail.at("gate") : "");
    return out;
  }
  const Receipt* lastReceipt(std::string_view kind) const {
    for (auto it = proactiveReceipts.rbegin(); it != proactiveReceipts.rend(); ++it)
      if (it->kind == kind) return &*it;
    return nullptr;
  }

  // A real memory database in the home: projects and the episodes that mention them.
  std::filesystem::path database() const { return home.path() / "memory.sqlite"; }
  void addProject(const std::string& id, const std::string& name, WallTime updated) {
    MemoryStore store = MemoryStore::open(database()).value();
    const auto when = std::chrono::time_point_cast<std::chrono::milliseconds>(updated);
    ASSERT_FALSE(store.insert(memory_testing::entity(id, MemoryEntityKind::Project, name, when)).has_value());
  }
  void addEpisode(const std::string& id, WallTime ended, const std::string& entityIDsJSON) {
    MemoryStore store = MemoryStore::open(database()).value();
    MemoryEpisode e;
    e.id = id;
    e.sessionEndedAt = std::chrono::time_point_cast<std::chrono::milliseconds>(ended);
    e.createdAt = e.sessionEndedAt;
    e.summary = "Worked on it.";
    e.entityIDsJSON = entityIDsJSON;
    ASSERT_FALSE(store.insert(e).has_value());
  }
};

}  // namespace kestro::testing
