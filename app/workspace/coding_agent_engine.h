#pragma once
// The external coding agent (the Claude Code command-line tool, on the user's own Anthropic key)
// for builds too large for single file writes. The engine finds the tool, says whether coding
// tasks can be offered, and runs it in the workspace sandbox in a project folder: the prompt and
// limits as arguments, the key and a configuration folder inside the project as environment (the
// key never on a command line), its stream-JSON output read line by line into progress labels and
// a result, standard error discarded. After 15 minutes, or when the caller's token is cancelled,
// the whole tree it started is killed.
//
// The command is the setting "Kestro.codingAgentCommand" (default "claude"): a path is used as
// given; a name is looked for in ~/.local/bin, ~/.claude/local and then the fixed search path.
// The look-up runs once per launch, under a lock; a tool installed later is seen after a restart.

#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/base/cancellation_token.h"
#include "core/llm/brain_model.h"
#include "core/threads/coding_agent_protocol.h"

namespace kestro {

namespace platform {
class Sandbox;
}

struct CodingAgentConfig {
  // The command setting as text; empty or absent: "claude".
  std::function<std::optional<std::string>()> command;
  std::optional<std::filesystem::path> home;  // default: this user's home folder
  platform::Sandbox* sandbox = nullptr;       // default: the workspace's bubblewrap sandbox
  double deadlineSeconds = CodingAgent::deadlineSeconds;
};

class CodingAgentEngine {
 public:
  using Config = CodingAgentConfig;

  explicit CodingAgentEngine(Config config = {});
  // The engine of the running program (the command from the standard preferences).
  static CodingAgentEngine& shared();

  // The tool's path, or none; looked for once.
  std::optional<std::string> detectCLIPath();
  // The user's own key is in force (`mode`; none: unknown) and the tool was found.
  bool isAvailable(std::optional<LLMAccessMode> mode);
  // The install sentence in own-key mode, else the own-key sentence.
  static std::string unavailableReason(std::optional<LLMAccessMode> mode);

  QCoro::Task<CodingAgent::RunOutcome> run(std::string prompt, std::filesystem::path projectDir, std::string apiKey,
                                           double budgetUSD, std::function<void(std::string)> onProgress,
                                           CancellationToken cancel = {});

  // "file://" and the percent-encoded path of the project's built page (dist/, build/, the
  // folder itself, public/), or of the folder when there is none.
  static std::string artifact(const std::filesystem::path& projectDir);

 private:
  std::optional<std::string> probe() const;

  Config config_;
  std::mutex detectLock_;
  std::optional<std::optional<std::string>> cached_;
};

}  // namespace kestro
