/*
 * Builds a small dialog that collects one API key and passes it to a callback at most once. Typing
 * and pasting both go through the key field, whose textChanged signal decides whether Connect is
 * enabled; Connect and Return both end in submit. The callback doubles as state: submit takes it
 * out of the member, so a sheet that has handed its key on has nothing left to call.
 */
#include "app/settings_window/composio_connect_sheet.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings_window/settings_controls.h"
#include "core/text/text.h"

namespace kestro {
ComposioConnectSheet::ComposioConnectSheet(OnConnect onConnect, Desktop desktop, QWidget* parent)
    : QDialog(parent), onConnect_(std::move(onConnect)), desktop_(std::move(desktop)) {
  QVBoxLayout* layout = beginSheet(this, QStringLiteral("Connect Apps"));
  setFixedWidth(440);
  layout->addWidget(sheetDivider(this));
  auto* explanation = settingsFootnote(
      QStringLiteral("Paste your Composio API key. This lets Kestro reach hundreds of apps — Gmail, Google Calendar, "
                     "Slack, Notion, Drive and more. You sign in to each app the first time you use it."),
      this);
  layout->addWidget(explanation);
  key_ = new QLineEdit(this);
  key_->setObjectName(QStringLiteral("apiKey"));
  key_->setPlaceholderText(QStringLiteral("Composio API key"));
  key_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // A key on screen is a key in every screenshot and screen share.
  key_->setEchoMode(QLineEdit::Password);
  layout->addWidget(key_);
  paste_ = new QPushButton(QStringLiteral("Paste API key"), this);
  paste_->setAutoDefault(false);
  auto* link = new QPushButton(QStringLiteral("Get a Composio API key"), this);
  link->setObjectName(QStringLiteral("keysPage"));
  link->setFlat(true);
  link->setAutoDefault(false);
  link->setCursor(Qt::PointingHandCursor);
  link->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); text-decoration: underline; border: none; }"));
  layout->addWidget(buttonRow({paste_, link}, this));
  auto* note = settingsFootnote(
      QStringLiteral("Your key is stored in your desktop\u2019s keyring, never in plain config files."), this);
  QFont small = note->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  note->setFont(small);
  layout->addWidget(note);
  layout->addWidget(sheetDivider(this));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setAutoDefault(false);
  connect_ = new QPushButton(QStringLiteral("Connect"), this);
  connect_->setObjectName(QStringLiteral("connect"));
  connect_->setEnabled(false);
  layout->addWidget(sheetButtons({cancel, connect_}, this));

  // Blank input counts as empty: three spaces leave Connect disabled, while " k1 " enables it. The
  // field keeps the raw text, so submit trims again.
  connect(key_, &QLineEdit::textChanged, this,
          [this](const QString& typed) { connect_->setEnabled(!text::trimmed(typed.toStdString()).empty()); });
  connect(key_, &QLineEdit::returnPressed, this, &ComposioConnectSheet::submit);
  connect(paste_, &QPushButton::clicked, this, &ComposioConnectSheet::pasteAPIKeyFromClipboard);
  connect(link, &QPushButton::clicked, this, [this] {
    if (desktop_.openURL) desktop_.openURL(keysPage);
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(connect_, &QPushButton::clicked, this, &ComposioConnectSheet::submit);
}

// Replaces whatever was typed. setText emits textChanged, which updates Connect, so a clipboard
// holding just spaces empties the field and disables the button.
void ComposioConnectSheet::pasteAPIKeyFromClipboard() {
  const std::optional<std::string> pasted = desktop_.clipboardText ? desktop_.clipboardText() : std::nullopt;
  if (!pasted) return;
  key_->setText(qs(text::trimmed(*pasted)));
}

void ComposioConnectSheet::submit() {
  const std::string key = text::trimmed(key_->text().toStdString());
  if (key.empty() || !onConnect_) return;
  // Callback and key are held in locals before accept, so the final call still works if closing
  // leads to the sheet's deletion. A second submit, say from Return and a button press together,
  // finds onConnect_ empty and returns.
  const OnConnect onConnect = std::exchange(onConnect_, nullptr);
  key_->clear();  // the sheet keeps no copy
  accept();
  onConnect(key);
}

}  // namespace kestro
