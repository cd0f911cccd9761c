#pragma once
// type_into_doc: types a given text into the document in front, key by key with a human rhythm,
// so that the document's history looks hand-typed. It refuses when Kestro itself or a terminal
// is in front, makes sure the caret sits in the document, passes the text through the user's
// humanizer service unless told not to (typed as given when no humanizer key is stored), and
// reports how many characters landed and whether reading the field back confirmed them.

#include "app/settings/keychain_store.h"
#include "app/tools/humanizer_service.h"
#include "app/tools/tool_handler_table.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kestro {

class DocFocus;
class HumanTypingEngine;

namespace platform {
class Workspace;
}

class TypeIntoDocTool {
 public:
  struct Services {
    platform::Workspace& workspace;
    HumanTypingEngine& typing;
    DocFocus& docFocus;
    KeychainStore& keychain;
    HumanizerService& humanizer;
    // The "Kestro.humanizerEndpoint" preference, read at every call.
    std::function<std::string()> humanizerEndpoint;
    std::int64_t ownPid = 0;  // 0: this process
  };

  static constexpr std::int64_t maxCharacters = 60000;

  explicit TypeIntoDocTool(Services services);
  void registerInto(ToolHandlerTable& table);

  // A cancelled token stops the caret placement and the typing at their next step; what was
  // typed by then is reported as usual.
  QCoro::Task<ToolExecutionResult> typeIntoDoc(ToolCall call, CancellationToken cancel = {});

 private:
  Services services_;
};

}  // namespace kestro
