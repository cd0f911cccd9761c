#include "app/settings_window/memory_settings_view.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

#include "app/base/user_defaults.h"
#include "app/settings/app_settings.h"
#include "app/settings_window/memory_entity_editor.h"
#include "app/settings_window/settings_controls.h"
#include "core/fs/atomic_file.h"
#include "core/memory/memory_export.h"
#include "core/memory/memory_pane_rules.h"
#include "core/memory/memory_store.h"

namespace kestro {

namespace {

std::filesystem::path databaseOf(const SettingsWindowServices& s) {
  return s.memoryDatabase.empty() ? MemoryStore::defaultDatabaseURL() : s.memoryDatabase;
}

QLabel* callout(const QString& text) { return settingsFootnote(text); }

// A collapsible group: a disclosure button over its rows, collapsed at first. The rows are made
// when the group is first opened, so a large memory loads without building rows nobody sees.
QWidget* group(const QString& label, std::function<void(QVBoxLayout*)> fillRows) {
  auto* box = new QWidget;
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  auto* head = new QToolButton;
  head->setText(label);
  head->setCheckable(true);
  head->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  head->setArrowType(Qt::RightArrow);
  head->setAutoRaise(true);
  l->addWidget(head);
  auto* content = new QWidget;
  auto* cl = new QVBoxLayout(content);
  cl->setContentsMargins(18, 0, 0, 0);
  l->addWidget(content);
  content->hide();
  QObject::connect(head, &QToolButton::toggled, content, [head, content, cl, fill = std::move(fillRows)](bool open) mutable {
    if (open && fill) std::exchange(fill, nullptr)(cl);
    head->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    content->setVisible(open);
  });
  return box;
}

}  // namespace

MemorySettingsView::MemorySettingsView(SettingsWindowServices& services, QWidget* parent)
    : QGroupBox(QStringLiteral("Memory"), parent), services_(services) {
  setObjectName(QStringLiteral("memorySettings"));
  auto* layout = new QVBoxLayout(this);
  toggle_ = new QCheckBox(QStringLiteral("Remember things about you"));
  layout->addWidget(toggle_);
  layout->addWidget(callout(QString::fromUtf8(kExplanation)));
  body_ = new QWidget;
  auto* bl = new QVBoxLayout(body_);
  bl->setContentsMargins(0, 0, 0, 0);
  error_ = colouredLine(SettingsColors::red());
  bl->addWidget(error_);
  empty_ = callout(QString::fromUtf8(kEmpty));
  bl->addWidget(empty_);
  lists_ = new QWidget;
  listsLayout_ = new QVBoxLayout(lists_);
  listsLayout_->setContentsMargins(0, 0, 0, 0);
  bl->addWidget(lists_);
  counts_ = callout({});
  export_ = new QPushButton(QStringLiteral("Export as JSON\u2026"));
  export_->setToolTip(QStringLiteral("Save a backup copy of everything Kestro remembers"));
  wipe_ = new QPushButton(QStringLiteral("Wipe all memory\u2026"));
  wipe_->setStyleSheet(QStringLiteral("color: %1;").arg(SettingsColors::red().name()));
  auto* row = new QHBoxLayout;
  row->addWidget(counts_);
  row->addStretch(1);
  row->addWidget(export_);
  row->addWidget(wipe_);
  bl->addLayout(row);
  layout->addWidget(body_);

  connect(toggle_, &QCheckBox::toggled, this, &MemorySettingsView::setMemoryEnabled);
  connect(export_, &QPushButton::clicked, this, &MemorySettingsView::exportAll);
  connect(wipe_, &QPushButton::clicked, this, [this] { confirmWipe(); });
  // Written anywhere (another part of the program, another thread): redrawn here.
  QPointer<MemorySettingsView> self(this);
  observer_ = services_.defaults.addObserver([self](const std::string& key) {
    if (key != AppSettings::kMemorySwitches[0] && key != AppSettings::kMemorySwitches[1] &&
        key != AppSettings::kMemorySwitches[2])
      return;
    QMetaObject::invokeMethod(
        qApp,
        [self, key] {
          if (!self) return;
          if (key == AppSettings::kMemorySwitches[0]) self->reload();
          else self->refresh();
        },
        Qt::QueuedConnection);
  });
  refresh();
}

MemorySettingsView::~MemorySettingsView() { services_.defaults.removeObserver(observer_); }

bool MemorySettingsView::storeEnabled() const {
  return services_.defaults.boolValue(AppSettings::kMemorySwitches[0]).value_or(true);
}

void MemorySettingsView::setMemoryEnabled(bool on) {
  for (const char* key : AppSettings::kMemorySwitches) services_.defaults.setBool(key, on);
  reload();
}

void MemorySettingsView::showEvent(QShowEvent* event) {
  QGroupBox::showEvent(event);
  if (storeEnabled()) {
    services_.defaults.setBool(AppSettings::kMemorySwitches[1], true);
    services_.defaults.setBool(AppSettings::kMemorySwitches[2], true);
  }
  reload();
}

void MemorySettingsView::reload() {
  if (storeEnabled()) {
    auto store = MemoryStore::open(databaseOf(services_));
    if (!store) {
      loadError_ = store.error().description();
    } else if (auto active = store->activeEntities(); !active) {
      loadError_ = active.error().description();
    } else {
      entities_ = std::move(*active);
      if (auto counts = store->counts(); !counts) {
        loadError_ = counts.error().description();
      } else {
        episodeCount_ = counts->episodes;
        loadError_.reset();
      }
    }
  }
  rebuildLists();
  refresh();
}

template <typename Action>
void MemorySettingsView::change(const char* outcome, Action action) {
  actionError_.reset();
  auto store = MemoryStore::open(databaseOf(services_));
  MemoryStore::Status failed = store ? action(*store) : MemoryStore::Status(store.error());
  if (failed) {
    actionError_ = failed->description();
  } else if (services_.receipt) {
    services_.receipt("memory_write", {{"outcome", outcome}}, true);
  }
  reload();
}

void MemorySettingsView::save(const MemoryEntity& entity) {
  change("user_edited_entity", [&](MemoryStore& s) { return s.update(entity); });
}

void MemorySettingsView::deleteEntity(const MemoryEntity& entity) {
  change("user_deleted_entity", [&](MemoryStore& s) { return s.deleteEntity(entity.id); });
}

void MemorySettingsView::markObservationWrong(const MemoryEntity& entity) {
  change("user_marked_observation_wrong", [&](MemoryStore& s) {
    return s.suppressObservation(entity.id, std::chrono::system_clock::now());
  });
}

void MemorySettingsView::wipeAll() {
  change("user_wiped_all", [](MemoryStore& s) { return s.wipeAll(); });
}

void MemorySettingsView::exportAll() {
  const auto now = std::chrono::system_clock::now();
  const QString suggested = qs(MemoryExport::suggestedFilename(now, services_.zoneId));
  std::optional<QString> chosen;
  if (services_.chooseExportFile) {
    chosen = services_.chooseExportFile(this, suggested);
  } else {
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Export memory"), suggested,
                                                      QStringLiteral("JSON (*.json)"), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (!file.isEmpty()) chosen = file;
  }
  if (!chosen || chosen->isEmpty()) return;
  exportTo(chosen->toStdString());
}

bool MemorySettingsView::exportTo(const std::string& file) {
  actionError_.reset();
  auto store = MemoryStore::open(databaseOf(services_));
  std::optional<std::string> failure;
  MemoryExport::Snapshot snapshot;
  if (!store) {
    failure = store.error().description();
  } else if (auto snap = MemoryExport::snapshot(*store); !snap) {
    failure = snap.error().description();
  } else {
    snapshot = std::move(*snap);
    auto rendered = MemoryExport::render(snapshot, std::chrono::system_clock::now());
    if (!MemoryExport::rendered(rendered)) {
      failure = std::get<1>(rendered);
    } else if (auto error = fs::writeAtomically(file, std::get<0>(rendered), fs::FileMode::Private)) {
      failure = error->message;
    }
  }
  if (failure) {
    loadError_ = failure;
    refresh();
    return false;
  }
  if (services_.receipt)
    services_.receipt("memory_write",
                      {{"outcome", "user_exported"},
                       {"entities", std::to_string(snapshot.entities.size())},
                       {"relations", std::to_string(snapshot.relations.size())},
                       {"episodes", std::to_string(snapshot.episodes.size())}},
                      true);
  loadError_.reset();
  refresh();
  return true;
}

QMessageBox* MemorySettingsView::confirmWipe() {
  if (confirmation_) return confirmation_;
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Wipe all memory?"),
                              QStringLiteral("Wipe all memory?"), QMessageBox::NoButton, window());
  box->setInformativeText(QStringLiteral("Deletes every stored fact, relation, and session summary. This can't be undone."));
  QPushButton* wipe = box->addButton(QStringLiteral("Wipe everything"), QMessageBox::DestructiveRole);
  wipe->setStyleSheet(QStringLiteral("color: %1;").arg(SettingsColors::red().name()));
  box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("wipeConfirmation"));
  confirmation_ = box;
  connect(box, &QMessageBox::buttonClicked, this, [this, wipe](QAbstractButton* b) {
    if (b == wipe) wipeAll();
  });
  connect(box, &QObject::destroyed, this, [this] { confirmation_ = nullptr; });
  box->open();
  return box;
}

QMessageBox* MemorySettingsView::wipeConfirmation() const { return confirmation_; }

MemoryEntityEditor* MemorySettingsView::edit(const MemoryEntity& entity) {
  if (editor_) editor_->close();
  auto* sheet = new MemoryEntityEditor(entity, [this](const MemoryEntity& e) { save(e); }, window());
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  editor_ = sheet;
  connect(sheet, &QObject::destroyed, this, [this, sheet] {
    if (editor_ == sheet) editor_ = nullptr;
  });
  sheet->open();
  return sheet;
}

MemoryEntityEditor* MemorySettingsView::editor() const { return editor_; }

QWidget* MemorySettingsView::row(const MemoryEntity& e, bool forming, bool noticed) {
  auto* w = new QWidget;
  w->setObjectName(qs("memoryRow:" + e.id));
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  auto* name = new QLabel(qs(e.name));
  name->setTextFormat(Qt::PlainText);
  text->addWidget(name);
  if (forming) {
    text->addWidget(callout(qs(MemoryPaneRules::evidenceCaption(e))));
  } else if (auto summary = MemoryPaneRules::attributeSummary(e.attributesJSON)) {
    text->addWidget(callout(qs(*summary)));
  }
  h->addLayout(text, 1);
  if (!forming && !noticed) {
    auto* editButton = new QPushButton(QStringLiteral("Edit"));
    editButton->setFlat(true);
    h->addWidget(editButton);
    connect(editButton, &QPushButton::clicked, this, [this, e] { edit(e); });
  }
  auto* trash = new QToolButton;
  trash->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  trash->setAutoRaise(true);
  trash->setStyleSheet(QStringLiteral("color: %1;").arg(SettingsColors::red().name()));
  trash->setToolTip(forming ? QStringLiteral("Forget this candidate now")
                    : noticed ? QStringLiteral("Remove \u2014 Kestro won't bring this up again")
                              : QStringLiteral("Forget this fact and anything linked to it"));
  trash->setAccessibleName(trash->toolTip());
  h->addWidget(trash);
  connect(trash, &QToolButton::clicked, this, [this, e, noticed] {
    if (noticed) markObservationWrong(e);
    else deleteEntity(e);
  });
  return w;
}

void MemorySettingsView::rebuildLists() {
  while (QLayoutItem* item = listsLayout_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  MemoryPaneRules::Lists lists = MemoryPaneRules::split(entities_);
  for (auto& [kind, members] : MemoryPaneRules::groupsByKind(lists.stated)) {
    const QString label = qs(MemoryPaneRules::groupLabel(kind, members.size()));
    listsLayout_->addWidget(group(label, [this, members = std::move(members)](QVBoxLayout* rows) {
      for (const MemoryEntity& e : members) rows->addWidget(row(e, false, false));
    }));
  }
  if (!lists.noticed.empty()) {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    listsLayout_->addWidget(line);
    auto* heading = new QLabel(QStringLiteral("Picked up from use"));
    QFont f = heading->font();
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    listsLayout_->addWidget(heading);
    listsLayout_->addWidget(callout(QStringLiteral("Patterns Kestro learned from how you use it. Remove any that are wrong.")));
    for (const MemoryEntity& e : lists.noticed) listsLayout_->addWidget(row(e, false, true));
  }
  if (!lists.forming.empty()) {
    const QString label = qs(MemoryPaneRules::formingLabel(lists.forming.size()));
    listsLayout_->addWidget(group(label, [this, forming = std::move(lists.forming)](QVBoxLayout* rows) {
      rows->addWidget(callout(QStringLiteral("Possible patterns Kestro is watching. They aren't applied anywhere, and "
                                             "they fade away on their own if they stop repeating.")));
      for (const MemoryEntity& e : forming) rows->addWidget(row(e, true, false));
    }));
  }
}

void MemorySettingsView::refresh() {
  const bool on = storeEnabled();
  {
    const QSignalBlocker block(toggle_);
    toggle_->setChecked(on);
  }
  body_->setVisible(on);
  // A failed read replaces the lists; a failed change stays above them until the next action.
  const std::optional<std::string>& failure = loadError_ ? loadError_ : actionError_;
  error_->setVisible(failure.has_value());
  if (failure) error_->setText(qs("Couldn't read memory: " + *failure));
  empty_->setVisible(!loadError_ && entities_.empty());
  lists_->setVisible(!loadError_ && !entities_.empty());
  const auto counts = MemoryPaneRules::sessionSummaryLine(episodeCount_);
  counts_->setVisible(counts.has_value());
  if (counts) counts_->setText(qs(*counts));
  const bool any = !entities_.empty() || episodeCount_ > 0;
  export_->setEnabled(any);
  wipe_->setEnabled(any);
}

}  // namespace kestro
