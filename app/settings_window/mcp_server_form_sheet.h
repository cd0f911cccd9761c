#pragma once
// The window-modal form that adds one MCP server or edits one: name, local program or remote
// address, how the secret is sent, the secret (masked) and the trust level. The confirm button
// stays disabled while the form is incomplete or while the registry would refuse the program,
// whose reason shows in red under the command. Confirming calls `onSave` once and closes.

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

#include "core/mcp/mcp_server_form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kestro {

class SegmentedControl;

class MCPServerFormSheet final : public QDialog {
  Q_OBJECT
 public:
  struct Edit {
    std::string id;
    MCPServerEntry entry;
  };
  using OnSave = std::function<void(const std::string& id, const MCPServerEntry& entry,
                                    const std::optional<std::string>& token)>;
  using Refusal = std::function<std::optional<std::string>(const MCPServerEntry& entry)>;

  // `edit` absent: add a new server. `eager`/`alwaysConfirm` choose the Trust labels.
  MCPServerFormSheet(std::optional<Edit> edit, OnSave onSave, Refusal refusal, bool eager, bool alwaysConfirm,
                     QWidget* parent = nullptr);

  MCPServerForm::Fields fields() const;
  QPushButton* confirmButton() const { return confirm_; }
  QLabel* refusalLabel() const { return refusal_; }

 private:
  void showTransport();
  void revalidate();
  void save();

  std::optional<Edit> edit_;
  OnSave onSave_;
  Refusal refusalOf_;
  QLineEdit* id_ = nullptr;
  SegmentedControl* transport_ = nullptr;
  QWidget* localRows_ = nullptr;
  QWidget* remoteRows_ = nullptr;
  QLineEdit* command_;
  QLineEdit* args_;
  QLabel* refusal_;
  QLineEdit* url_;
  QComboBox* auth_;
  QLineEdit* token_;
  QComboBox* scope_;
  QPushButton* confirm_;
  MCPTransportKind kind_ = MCPTransportKind::stdio;
};

}  // namespace kestro
