/*
 * Builds one form for both adding and editing, then keeps its confirm button in step with the
 * input. Typing, or changing the transport or auth choice, leads to revalidate, which reads the
 * widgets through fields(), checks them and asks the refusal callback about a local program.
 * save() reads the fields again, closes the sheet and passes on the id, the built entry and the
 * token. When editing, id_ and transport_ stay null, so code that uses them has to allow for that.
 */
#include "app/settings_window/mcp_server_form_sheet.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings_window/settings_controls.h"
#include "core/text/text.h"

namespace kestro {

using namespace MCPServerForm;

MCPServerFormSheet::MCPServerFormSheet(std::optional<Edit> edit, OnSave onSave, Refusal refusal, bool eager,
                                       bool alwaysConfirm, QWidget* parent)
    : QDialog(parent), edit_(std::move(edit)), onSave_(std::move(onSave)), refusalOf_(std::move(refusal)) {
  QVBoxLayout* layout = beginSheet(this, edit_ ? QStringLiteral("Edit MCP Server") : QStringLiteral("Add MCP Server"));
  setMinimumWidth(480);
  // A new server starts from default Fields, an edit from the stored entry. The transport of an
  // edited entry stays as it is, because no switch is created for it.
  const Fields start = edit_ ? fieldsFor(edit_->id, edit_->entry) : Fields{};
  kind_ = start.transport;

  auto* form = new QFormLayout;
  if (edit_) {
    auto* name = new QLabel(qs(edit_->id), this);
    name->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    name->setObjectName(QStringLiteral("name"));
    form->addRow(QStringLiteral("Name"), name);
  } else {
    id_ = new QLineEdit(this);
    id_->setObjectName(QStringLiteral("name"));
    id_->setAccessibleName(QStringLiteral("Name (id)"));
    form->addRow(QStringLiteral("Name (id)"), id_);
    transport_ = new SegmentedControl({QStringLiteral("Local (stdio)"), QStringLiteral("Remote (HTTP)")}, this);
    transport_->setSelected(0);
    form->addRow(QStringLiteral("Transport"), transport_);
  }

  localRows_ = new QWidget(this);
  auto* local = new QFormLayout(localRows_);
  local->setContentsMargins(0, 0, 0, 0);
  command_ = new QLineEdit(qs(start.command), localRows_);
  command_->setObjectName(QStringLiteral("command"));
  command_->setAccessibleName(QStringLiteral("Command (absolute path)"));
  local->addRow(QStringLiteral("Command (absolute path)"), command_);
  refusal_ = colouredLine(SettingsColors::red(), {}, localRows_);
  refusal_->setObjectName(QStringLiteral("refusal"));
  refusal_->hide();
  local->addRow(refusal_);
  args_ = new QLineEdit(qs(start.argsText), localRows_);
  args_->setObjectName(QStringLiteral("args"));
  args_->setAccessibleName(QStringLiteral("Args (space-separated)"));
  local->addRow(QStringLiteral("Args (space-separated)"), args_);

  remoteRows_ = new QWidget(this);
  auto* remote = new QFormLayout(remoteRows_);
  remote->setContentsMargins(0, 0, 0, 0);
  // The token's label is long: its field goes below it rather than being squeezed.
  remote->setRowWrapPolicy(QFormLayout::WrapAllRows);
  url_ = new QLineEdit(qs(start.url), remoteRows_);
  url_->setObjectName(QStringLiteral("url"));
  url_->setAccessibleName(QStringLiteral("URL (https://…)"));
  remote->addRow(QStringLiteral("URL (https://…)"), url_);
  auth_ = new QComboBox(remoteRows_);
  auth_->setObjectName(QStringLiteral("auth"));
  auth_->addItem(QStringLiteral("Bearer token"), static_cast<int>(AuthChoice::bearer));
  auth_->addItem(QStringLiteral("API key header (x-api-key)"), static_cast<int>(AuthChoice::apiKey));
  // An edited entry that sends its secret in some other header gets an extra item naming that
  // header. Without the item, findData below would return -1 and the box would have no current
  // choice.
  if (start.auth == AuthChoice::otherHeader && edit_ && edit_->entry.apiKeyHeader) {
    auth_->addItem(QStringLiteral("Header (%1)").arg(qs(*edit_->entry.apiKeyHeader)),
                   static_cast<int>(AuthChoice::otherHeader));
  }
  auth_->setCurrentIndex(auth_->findData(static_cast<int>(start.auth)));
  remote->addRow(QStringLiteral("Auth"), auth_);
  // Starts empty even when editing: the current secret is not filled in, and the label says that
  // blank keeps it.
  token_ = new QLineEdit(remoteRows_);
  token_->setObjectName(QStringLiteral("token"));
  token_->setEchoMode(QLineEdit::Password);
  const QString tokenLabel = edit_ ? QStringLiteral("New auth token / API key (leave blank to keep current)")
                                   : QStringLiteral("Auth token / API key (optional, stored in your desktop\u2019s keyring)");
  token_->setAccessibleName(tokenLabel);
  remote->addRow(tokenLabel, token_);

  form->addRow(localRows_);
  form->addRow(remoteRows_);
  scope_ = new QComboBox(this);
  scope_->setObjectName(QStringLiteral("trust"));
  for (ScopeChoice choice : {ScopeChoice::unspecified, ScopeChoice::readOnly, ScopeChoice::mutatesUser,
                             ScopeChoice::network}) {
    scope_->addItem(qs(scopeChoiceLabel(choice, eager, alwaysConfirm)), static_cast<int>(choice));
  }
  scope_->setCurrentIndex(scope_->findData(static_cast<int>(start.scope)));
  form->addRow(QStringLiteral("Trust"), scope_);
  layout->addLayout(form);

  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  confirm_ = new QPushButton(edit_ ? QStringLiteral("Save") : QStringLiteral("Add"), this);
  layout->addWidget(sheetButtons({cancel, confirm_}, this));

  // Signals are connected only once the widgets exist and hold their starting values, because
  // revalidate reads all the inputs and sets confirm_, which is created last.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirm_, &QPushButton::clicked, this, &MCPServerFormSheet::save);
  if (transport_) {
    connect(transport_, &SegmentedControl::chosen, this, [this](int index) {
      kind_ = index == 1 ? MCPTransportKind::http : MCPTransportKind::stdio;
      showTransport();
      revalidate();
    });
  }
  for (QLineEdit* field : {id_, command_, args_, url_, token_}) {
    if (field) connect(field, &QLineEdit::textChanged, this, &MCPServerFormSheet::revalidate);
  }
  connect(auth_, &QComboBox::currentIndexChanged, this, &MCPServerFormSheet::revalidate);
  showTransport();
  // Gives the confirm button its first state and, when editing, shows at once a refusal of the
  // stored command.
  revalidate();
}

// Reads the rows of both transports, the hidden ones too, and leaves it to f.transport to say
// which apply. Text typed under Local is therefore still there after a switch to Remote and back.
// The id is returned as typed; save() trims it.
Fields MCPServerFormSheet::fields() const {
  Fields f;
  f.id = edit_ ? edit_->id : id_->text().toStdString();
  f.transport = kind_;
  f.command = command_->text().toStdString();
  f.argsText = args_->text().toStdString();
  f.url = url_->text().toStdString();
  f.token = token_->text().toStdString();
  f.scope = static_cast<ScopeChoice>(scope_->currentData().toInt());
  f.auth = static_cast<AuthChoice>(auth_->currentData().toInt());
  return f;
}

void MCPServerFormSheet::showTransport() {
  localRows_->setVisible(kind_ == MCPTransportKind::stdio);
  remoteRows_->setVisible(kind_ == MCPTransportKind::http);
}

void MCPServerFormSheet::revalidate() {
  const Fields f = fields();
  bool valid = isValid(f);
  std::optional<std::string> refused;
  // Asked only for a local server with a command typed, so an empty command field shows no red
  // line. The entry is built the same way as in save(), so the answer concerns what would be
  // stored.
  if (kind_ == MCPTransportKind::stdio && !f.command.empty() && refusalOf_) {
    const std::optional<MCPServerEntry> edited = edit_ ? std::optional(edit_->entry) : std::nullopt;
    refused = refusalOf_(buildEntry(f, edited));
  }
  refusal_->setText(refused ? qs(*refused) : QString());
  // isVisibleTo tells whether the line would show if the sheet did. isVisible would be false
  // throughout the constructor's call, before the sheet is up, and could not tell a hidden line
  // from one waiting to appear.
  if (refusal_->isVisibleTo(this) != refused.has_value()) {
    refusal_->setVisible(refused.has_value());
    // The sheet grows with a wrapped refusal line instead of cutting it off.
    if (isVisible()) adjustSize();
  }
  confirm_->setEnabled(valid && !refused);
}

void MCPServerFormSheet::save() {
  // With no callback, or once it has been taken, the call does nothing and leaves the sheet as it
  // is.
  if (!confirm_->isEnabled() || !onSave_) return;
  const Fields f = fields();
  const std::optional<MCPServerEntry> edited = edit_ ? std::optional(edit_->entry) : std::nullopt;
  // Taken out of the member before closing, so a repeated call stops at the guard above and the
  // receiver is called once.
  const OnSave onSave = std::exchange(onSave_, nullptr);
  // Closed before the work starts: the receiver only starts its own task.
  accept();
  onSave(text::trimmedWhitespace(f.id), buildEntry(f, edited), tokenToSave(f));
}

}  // namespace kestro
