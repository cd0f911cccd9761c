#include "app/tools/type_into_doc_tool.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

#include "app/automation/doc_focus.h"
#include "app/automation/human_typing_engine.h"
#include "core/automation/input_keys.h"
#include "core/text/text.h"
#include "core/tools/terminal_app_guard.h"
#include "platform/workspace.h"

namespace kestro {

namespace {

constexpr std::string_view kNoKeyNote =
    " (no humanizer key set — typed as-is; add one in Settings → Brain & Search → Humanizer)";

std::string argument(const ToolCall& call, const std::string& key) {
  const auto it = call.arguments.find(key);
  return it == call.arguments.end() ? std::string() : it->second;
}


}  // namespace

TypeIntoDocTool::TypeIntoDocTool(Services services) : services_(std::move(services)) {
  if (services_.ownPid == 0) services_.ownPid = ::getpid();
}

void TypeIntoDocTool::registerInto(ToolHandlerTable& table) {
  table.set("type_into_doc",
            [this](ToolCall c, ToolCallContext context) { return typeIntoDoc(std::move(c), std::move(context.cancel)); });
}

QCoro::Task<ToolExecutionResult> TypeIntoDocTool::typeIntoDoc(ToolCall call, CancellationToken cancel) {
  const std::string given = argument(call, "text");
  if (text::trimmed(given).empty())
    co_return ToolExecutionResult::failed(std::move(call), "type_into_doc needs non-empty 'text'.");

  const auto front = services_.workspace.frontmostApplication();
  std::string displayName = front ? text::trimmed(front->name) : std::string();
  if (displayName.empty()) displayName = "your document";
  if (front && front->pid == services_.ownPid)
    co_return ToolExecutionResult::failed(
        std::move(call),
        "Kestro is frontmost — bring the document you want me to type in to the front, then ask again.");
  if (front && TerminalAppGuard::isTerminalApplication(front->id, front->name))
    co_return ToolExecutionResult::failed(std::move(call),
                                          displayName +
                                              " looks like a terminal — I won't type into a command line. Open the "
                                              "document you want me to type in, then ask again.");

  const DocFocus::Result placed = co_await services_.docFocus.ensureCaretInDocument(cancel);
  if (const auto* failure = std::get_if<std::string>(&placed))
    co_return ToolExecutionResult::failed(std::move(call), *failure);
  const DocFocus::Placement placement = std::get<DocFocus::Placement>(placed);

  std::string chosen = given;
  std::string humanizerNote;
  if (text::lowercased(argument(call, "humanize")) != "false") {
    // The secret store blocks on D-Bus: read it off this thread. An error counts as no key.
    KeychainStore* keychain = &services_.keychain;
    auto keyRead = QtConcurrent::run([keychain] { return keychain->loadResult(KeychainStore::Slot::humanizer); });
    const KeychainReadResult stored = co_await keyRead;
    const std::string key = stored.isValue() ? text::trimmed(stored.value) : std::string();
    if (key.empty()) {
      humanizerNote = std::string(kNoKeyNote);
    } else {
      const std::string endpoint = services_.humanizerEndpoint ? services_.humanizerEndpoint() : std::string();
      const auto rewritten =
          co_await services_.humanizer.humanize(given, key, endpoint, HumanizerIntensity::medium, cancel);
      if (const auto* error = std::get_if<HumanizerServiceError>(&rewritten))
        co_return ToolExecutionResult::failed(std::move(call), "Couldn't humanize the text: " + error->description());
      chosen = std::get<std::string>(rewritten);
    }
  }

  // A request cancelled while the humanizer worked never starts typing.
  if (cancel.isCancelled()) co_return ToolExecutionResult::failed(std::move(call), std::string(InputKeys::cancelled));
  const HumanTypingEngine::Options options{TypingRhythm::Pace::natural(), maxCharacters, !placement.focusVerified};
  // Braced arguments stay out of the awaited expression (g++ 12 could destroy them twice).
  QCoro::Task<HumanTypingEngine::Outcome> typing = services_.typing.type(chosen, options, {}, cancel);
  const HumanTypingEngine::Outcome outcome = co_await std::move(typing);
  if (outcome.kind == HumanTypingEngine::Outcome::Kind::failed)
    co_return ToolExecutionResult::failed(std::move(call), outcome.message);

  // Text past the cap of one call is never typed: the count says so.
  std::string count = std::to_string(outcome.typedCount);
  if (outcome.leftOut > 0) count += " of " + std::to_string(text::characterCount(chosen));
  std::string message = "Typed " + count + " characters into " + displayName + humanizerNote;
  message += outcome.note ? " " + *outcome.note + "." : std::string(" — read-back confirms the text landed.");
  co_return ToolExecutionResult::succeeded(std::move(call), std::move(message));
}

}  // namespace kestro
