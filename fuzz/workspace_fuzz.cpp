// The coding workspace's commands and paths as the model writes them: a jailed path stays
// inside the project, a parsed command has a program and no shell operator.
#include <variant>

#include "core/text/text.h"
#include "core/tools/workspace_policy.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view input = kestro::fuzz::text(data, size);
  const std::string root = "/home/user/Projects/app";
  if (const auto jailed = kestro::WorkspacePolicy::resolveJailed(input, root)) {
    KESTRO_FUZZ_CHECK(*jailed == root || kestro::text::startsWith(*jailed, root + "/"));
    KESTRO_FUZZ_CHECK(kestro::text::standardizedPath(*jailed) == *jailed);
  }
  const auto command = kestro::WorkspacePolicy::parseCommand(input);
  if (const auto* arguments = std::get_if<std::vector<std::string>>(&command)) {
    KESTRO_FUZZ_CHECK(!arguments->empty());
    KESTRO_FUZZ_CHECK(kestro::WorkspacePolicy::allowedBinaries().count(arguments->front()) == 1);
  }
  const std::int64_t timeout = kestro::WorkspacePolicy::clampTimeout(input);
  KESTRO_FUZZ_CHECK(timeout >= 1 && timeout <= kestro::WorkspacePolicy::maxExecTimeoutSeconds);
  if (const auto slug = kestro::WorkspacePolicy::projectSlug(input)) KESTRO_FUZZ_CHECK(!slug->empty() && slug->size() <= 64);
  return 0;
}
