#pragma once
// After a sign-in: renews the session addresses of the connected-app MCP servers (those
// provisioned through the connected-app service) and restarts them, in ascending order of their
// ids. A configuration without any connected-app entry is given the default "composio" entry for
// this run (not saved here).

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

#include "app/account/connected_app_hooks.h"

namespace kestro {

struct ComposioActivationError {
  enum class Kind {
    notProvisioned,  // after renewal an activated server still has no address
    renewalFailed,   // the provisioner could not renew the sessions or write the file
  };
  Kind kind = Kind::renewalFailed;
  std::string detail;  // the provisioner's reason, for logs
  friend bool operator==(const ComposioActivationError&, const ComposioActivationError&) = default;
};

class ComposioActivating {
 public:
  virtual ~ComposioActivating() = default;
  // Absent on success (nothing to activate counts as success).
  virtual QCoro::Task<std::optional<ComposioActivationError>> activateAfterAuthentication() = 0;
};

class ComposioSessionActivator final : public ComposioActivating {
 public:
  explicit ComposioSessionActivator(ConnectedAppHooks hooks);
  QCoro::Task<std::optional<ComposioActivationError>> activateAfterAuthentication() override;

 private:
  static QCoro::Task<> reload(ConnectedAppHooks hooks, std::vector<std::string> ids, McpConfig config);

  ConnectedAppHooks hooks_;
};

}  // namespace kestro
