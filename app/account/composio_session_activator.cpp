#include "app/account/composio_session_activator.h"

#include <algorithm>

#include "core/text/text.h"

namespace kestro {

ComposioSessionActivator::ComposioSessionActivator(ConnectedAppHooks hooks) : hooks_(std::move(hooks)) {}

QCoro::Task<> ComposioSessionActivator::reload(ConnectedAppHooks hooks, std::vector<std::string> ids,
                                               McpConfig config) {
  if (!config) co_return;
  const McpConfig resolved = config->resolved(hooks.appResourcePath);
  for (const std::string& id : ids) co_await hooks.registry->reload(id, resolved, {}, false);
}

QCoro::Task<std::optional<ComposioActivationError>> ComposioSessionActivator::activateAfterAuthentication() {
  // Copied: the activator may be a temporary of its caller.
  const ConnectedAppHooks hooks = hooks_;
  if (!hooks.isComplete()) co_return std::nullopt;
  const McpConfig config = hooks.provisioner->ensureDefaultEntry(hooks.configStore->load()).config;
  if (!config) co_return std::nullopt;

  std::vector<std::string> ids;
  for (const std::string& id : config->serverIDs())
    if (config->hasConnectedAppProvisioning(id) && config->isEnabled(id)) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  if (ids.empty()) co_return std::nullopt;

  ConnectedAppProvisioner::Renewed renewed = co_await hooks.provisioner->refreshAll(config);
  if (!renewed.config || renewed.failure) {
    co_await reload(hooks, ids, hooks.configStore->load());
    co_return ComposioActivationError{ComposioActivationError::Kind::renewalFailed, renewed.failure.value_or("")};
  }
  co_await reload(hooks, ids, renewed.config);
  for (const std::string& id : ids) {
    if (text::trimmed(renewed.config->url(id).value_or("")).empty())
      co_return ComposioActivationError{ComposioActivationError::Kind::notProvisioned, id};
  }
  co_return std::nullopt;
}

}  // namespace kestro
