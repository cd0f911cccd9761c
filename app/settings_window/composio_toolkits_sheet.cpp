/*
 * Lets the user pick apps from a catalog that arrives asynchronously, and hands the chosen slugs
 * to a callback. The choice_ object holds the mode, search text, manual slug, catalog and
 * selection; input handlers write to it and then redraw from it. Redrawing is split in two:
 * refresh updates the fixed controls, and rebuildRows recreates the list. A handler has to call
 * whichever parts its change affects. Submitting takes the callback out of the member, so it runs
 * at most once.
 */
#include "app/settings_window/composio_toolkits_sheet.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/settings_window/settings_controls.h"

namespace kestro {
namespace {

// Shrinks the label to 85% of its own size, so 10 pt becomes 8.5 pt; the monospaced variant takes
// its size from the label too, not from the system's fixed font. Returns the same label so that
// calls can be nested.
QLabel* small(QLabel* label, bool monospaced = false) {
  QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : label->font();
  font.setPointSizeF(label->font().pointSizeF() * 0.85);
  label->setFont(font);
  return label;
}

// The values are page indexes in middle_, so their order has to match the order in which the
// constructor adds the pages: empty, waiting, list.
enum Page { allApps, loadingApps, checklist };

}  // namespace

ComposioToolkitsSheet::ComposioToolkitsSheet(std::string serverID, std::set<std::string> initialSelected,
                                             Loader loader, OnSave onSave, QWidget* parent)
    : QDialog(parent),
      serverID_(std::move(serverID)),
      choice_(ComposioToolkitsChoice::startingFrom(initialSelected)),
      onSave_(std::move(onSave)) {
  QVBoxLayout* layout = beginSheet(this, QStringLiteral("Composio Apps"));
  setFixedSize(460, 540);
  layout->addWidget(sheetDivider(this));
  mode_ = new SegmentedControl({QStringLiteral("All apps"), QStringLiteral("Only selected apps")}, this);
  mode_->setObjectName(QStringLiteral("mode"));
  layout->addWidget(mode_);
  caption_ = small(settingsFootnote({}, this));
  layout->addWidget(caption_);

  middle_ = new QStackedWidget(this);
  middle_->addWidget(new QWidget(middle_));
  auto* waiting = new QWidget(middle_);
  auto* waitingLayout = new QVBoxLayout(waiting);
  waitingLayout->addStretch();
  auto* spinner = new QProgressBar(waiting);
  // An equal minimum and maximum of 0 makes Qt show a busy indicator without a percentage.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setMaximumWidth(120);
  waitingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
  auto* loadingText = settingsFootnote(QStringLiteral("Loading apps…"), waiting);
  loadingText->setAlignment(Qt::AlignHCenter);
  waitingLayout->addWidget(loadingText);
  waitingLayout->addStretch();
  waiting->setMinimumHeight(260);
  middle_->addWidget(waiting);

  auto* content = new QWidget(middle_);
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  error_ = colouredLine(SettingsColors::red(), {}, content);
  error_->setObjectName(QStringLiteral("loadError"));
  error_->hide();
  contentLayout->addWidget(error_);
  search_ = new QLineEdit(content);
  search_->setObjectName(QStringLiteral("search"));
  search_->setPlaceholderText(QStringLiteral("Search apps"));
  contentLayout->addWidget(search_);
  auto* scroll = new QScrollArea(content);
  scroll->setWidgetResizable(true);
  auto* list = new QWidget(scroll);
  rows_ = new QVBoxLayout(list);
  // This stretch stays the last item for the life of the list. It keeps a few rows at the top, and
  // rebuildRows counts on it being there.
  rows_->addStretch();
  scroll->setWidget(list);
  contentLayout->addWidget(scroll, 1);
  manual_ = new QLineEdit(content);
  manual_->setObjectName(QStringLiteral("manualSlug"));
  manual_->setPlaceholderText(QStringLiteral("Add by slug (e.g. notion)"));
  add_ = new QPushButton(QStringLiteral("Add"), content);
  add_->setObjectName(QStringLiteral("addSlug"));
  add_->setAutoDefault(false);
  auto* manualRow = new QHBoxLayout;
  manualRow->addWidget(manual_, 1);
  manualRow->addWidget(add_);
  contentLayout->addLayout(manualRow);
  contentLayout->addWidget(
      small(settingsFootnote(QStringLiteral("Newly-enabled apps connect (sign in) the first time Kestro uses them."),
                             content)));
  middle_->addWidget(content);
  layout->addWidget(middle_, 1);

  layout->addWidget(sheetDivider(this));
  count_ = small(settingsFootnote({}, this));
  count_->setObjectName(QStringLiteral("count"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setAutoDefault(false);
  save_ = new QPushButton(QStringLiteral("Save"), this);
  save_->setObjectName(QStringLiteral("save"));
  save_->setAutoDefault(false);
  auto* footer = new QHBoxLayout;
  footer->addWidget(count_);
  footer->addWidget(sheetButtons({cancel, save_}, this), 1);
  layout->addLayout(footer);

  connect(mode_, &SegmentedControl::chosen, this, [this](int index) {
    choice_.restrictMode = index == 1;
    refresh();
  });
  // Searching changes which rows are listed but not what is selected, so the count and Save need
  // no refresh.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& typed) {
    choice_.query = typed.toStdString();
    rebuildRows();
  });
  connect(manual_, &QLineEdit::textChanged, this, [this](const QString& typed) {
    choice_.manualSlug = typed.toStdString();
    refresh();
  });
  // Return in the field adds the slug; it never saves the sheet.
  connect(manual_, &QLineEdit::returnPressed, this, &ComposioToolkitsSheet::addManualSlug);
  connect(add_, &QPushButton::clicked, this, &ComposioToolkitsSheet::addManualSlug);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, &ComposioToolkitsSheet::submit);

  // The first draw comes before the loader starts, with loading_ still true: a sheet opened in
  // restricted mode shows the waiting page until loaded runs.
  refresh();
  rebuildRows();
  if (loader) {
    // Passing this as the context ties the callback to the sheet: if the sheet is destroyed before
    // the catalog arrives, loaded isn't called.
    QCoro::connect(loader(), this, [this](std::vector<ComposioToolkit> catalog) { loaded(std::move(catalog)); });
  } else {
    loaded({});
  }
}

// Finds the box by the object name that rebuildRows gives it. Returns null for a slug that isn't
// listed at the moment, for instance one hidden by the search.
QWidget* ComposioToolkitsSheet::row(const std::string& slug) const {
  return findChild<QCheckBox*>(qs("toolkit:" + slug));
}

// Ends the loading state, whatever the outcome. An empty catalog counts as a failure: it sets the
// error line and leaves choice_.catalog as it was. loading_ has to be cleared before refresh,
// which would otherwise keep the waiting page up.
void ComposioToolkitsSheet::loaded(std::vector<ComposioToolkit> catalog) {
  if (catalog.empty())
    loadError_ = "Couldn\u2019t load the app catalog just now. You can still add apps by slug below.";
  else
    choice_.catalog = std::move(catalog);
  loading_ = false;
  rebuildRows();
  refresh();
}

// The choice decides what becomes of the slug and the search text, and both fields are then set
// from it. Changed text already triggers the handlers, but setText with equal text emits nothing,
// so the list and controls are also redrawn explicitly.
void ComposioToolkitsSheet::addManualSlug() {
  choice_.addManualSlug();
  manual_->setText(qs(choice_.manualSlug));
  search_->setText(qs(choice_.query));
  rebuildRows();
  refresh();
}

// Discards the rows and builds new ones from the choice's visible toolkits. shownSlugs_ is
// refilled in the same loop, so it matches the rows in order.
void ComposioToolkitsSheet::rebuildRows() {
  while (rows_->count() > 1) {
    QLayoutItem* item = rows_->takeAt(0);
    if (QWidget* widget = item->widget()) {
      // A row may be rebuilt from its own check box's signal: it leaves the list now, goes later.
      widget->hide();
      // Deletion is deferred, so the old row must lose its parent now; otherwise findChild in
      // row() could still return its check box instead of the new one with the same name.
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    // takeAt passes ownership of the layout item to the caller, and deleting the item doesn't
    // delete its widget.
    delete item;
  }
  shownSlugs_.clear();
  QWidget* list = rows_->parentWidget();
  int at = 0;
  for (const ComposioToolkit& toolkit : choice_.visibleToolkits()) {
    auto* row = new QWidget(list);
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 2, 0, 2);
    rowLayout->setSpacing(0);
    auto* first = new QHBoxLayout;
    auto* check = new QCheckBox(qs(toolkit.name), row);
    check->setObjectName(qs("toolkit:" + toolkit.slug));
    QFont medium = check->font();
    medium.setWeight(QFont::Medium);
    check->setFont(medium);
    // Set before toggled is connected, so filling the list doesn't write back to the choice.
    check->setChecked(choice_.isChecked(toolkit.slug));
    first->addWidget(check);
    first->addWidget(small(settingsFootnote(qs(toolkit.slug), row), true));
    first->addStretch();
    rowLayout->addLayout(first);
    if (!toolkit.description.empty()) {
      auto* description = small(settingsFootnote(qs(toolkit.description), row));
      description->setContentsMargins(24, 0, 0, 0);
      // Limits the description to two lines plus 2 pixels: with a line spacing of 15 that is 32
      // pixels.
      description->setMaximumHeight(description->fontMetrics().lineSpacing() * 2 + 2);
      rowLayout->addWidget(description);
    }
    const std::string slug = toolkit.slug;
    // The handler owns a copy of the slug because it outlives this pass of the loop. With "notion"
    // missing from the catalog, unchecking it finds no match and rebuilds the list; a catalog row
    // stays, unchecked.
    connect(check, &QCheckBox::toggled, this, [this, slug](bool on) {
      choice_.setChecked(slug, on);
      refresh();
      // An unchecked manual row leaves the list.
      if (!on && std::find_if(choice_.catalog.begin(), choice_.catalog.end(),
                              [&](const ComposioToolkit& t) { return t.slug == slug; }) == choice_.catalog.end())
        rebuildRows();
    });
    rows_->insertWidget(at++, row);
    shownSlugs_.push_back(toolkit.slug);
  }
}

// Sets everything outside the rows from choice_, loading_ and loadError_. It leaves the rows
// alone, so it's cheap enough to run on each keystroke in the slug field.
void ComposioToolkitsSheet::refresh() {
  const bool restricted = choice_.restrictMode;
  mode_->setSelected(restricted ? 1 : 0);
  caption_->setText(restricted ? QStringLiteral("Kestro can only use the apps you check below. Others won't be "
                                                "discoverable until you add them here.")
                               : QStringLiteral("Recommended. Every Composio app is discoverable; you sign in to "
                                                "each one the first time Kestro uses it."));
  // The mode is tested first: "All apps" shows the empty page even during loading, and the waiting
  // page appears only in restricted mode.
  middle_->setCurrentIndex(!restricted ? allApps : loading_ ? loadingApps : checklist);
  error_->setText(loadError_ ? qs(*loadError_) : QString());
  error_->setVisible(loadError_.has_value());
  add_->setEnabled(choice_.canAddManualSlug());
  count_->setVisible(restricted);
  count_->setText(QStringLiteral("%1 selected").arg(choice_.selected.size()));
  save_->setEnabled(choice_.canSave());
}

// Checks canSave again rather than relying on the button's state. The slugs are computed and the
// callback moved to a local before accept, so neither depends on the sheet once it has closed.
void ComposioToolkitsSheet::submit() {
  if (!onSave_ || !choice_.canSave()) return;
  const OnSave onSave = std::exchange(onSave_, nullptr);
  const std::vector<std::string> slugs = choice_.savedSlugs();
  accept();
  onSave(slugs);
}

NoComposioServerPanel::NoComposioServerPanel(QWidget* parent) : QDialog(parent) {
  setWindowModality(Qt::WindowModal);
  // The panel deletes itself when closed, including through reject, so it has to be created with
  // new and no plain pointer to it may be used afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Composio Apps"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 24, 32, 24);
  auto* headline = new QLabel(QStringLiteral("No Composio server found."), this);
  QFont font = headline->font();
  font.setBold(true);
  headline->setFont(font);
  layout->addWidget(headline, 0, Qt::AlignHCenter);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("close"));
  layout->addWidget(close, 0, Qt::AlignHCenter);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace kestro
