#include "app/shell/transcript_list_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kestro {

namespace {

QFont scaledFont(const QFont& base, qreal delta, QFont::Weight weight = QFont::Normal) {
  QFont font = base;
  font.setPointSizeF(std::max<qreal>(7, base.pointSizeF() + delta));
  font.setWeight(weight);
  return font;
}

QColor withAlpha(QColor color, qreal alpha) {
  color.setAlphaF(alpha);
  return color;
}

void setTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace

TranscriptListView::TranscriptListView(TranscriptLog* log, QWidget* parent)
    : QWidget(parent),
      model_(new TranscriptListModel(log, this)),
      refreshTimer_(new QTimer(this)),
      pages_(new QStackedWidget(this)),
      emptyPage_(new QWidget),
      scrollArea_(new QScrollArea),
      column_(new QWidget),
      columnLayout_(new QVBoxLayout(column_)) {
  setMinimumSize(360, 300);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(pages_);

  // Empty state: two centred lines.
  auto* emptyLayout = new QVBoxLayout(emptyPage_);
  emptyLayout->setContentsMargins(24, 24, 24, 24);
  emptyLayout->setSpacing(6);
  auto* headline = new QLabel(QStringLiteral("Nothing here yet"));
  headline->setFont(scaledFont(font(), 0, QFont::DemiBold));
  headline->setAlignment(Qt::AlignHCenter);
  auto* explanation = new QLabel(QStringLiteral(
      "Once you talk with Kestro, everything said \u2014 by you and by Kestro \u2014 collects here."));
  explanation->setFont(scaledFont(font(), -1));
  explanation->setAlignment(Qt::AlignHCenter);
  explanation->setWordWrap(true);
  setTextColor(explanation, withAlpha(palette().color(QPalette::WindowText), 0.55));
  emptyLayout->addStretch(1);
  emptyLayout->addWidget(headline);
  emptyLayout->addWidget(explanation);
  emptyLayout->addStretch(1);
  pages_->addWidget(emptyPage_);

  // The list: one row per entry, oldest first.
  columnLayout_->setContentsMargins(14, 14, 14, 14);
  columnLayout_->setSpacing(10);
  columnLayout_->addStretch(1);
  scrollArea_->setWidget(column_);
  scrollArea_->setWidgetResizable(true);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pages_->addWidget(scrollArea_);

  // The scroll range grows only once the new rows are laid out; follow it to the bottom then.
  connect(scrollArea_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
    if (scrollPending_) scrollArea_->verticalScrollBar()->setValue(max);
  });
  // Once the user scrolls, the list stops following the bottom until the next new entry.
  connect(scrollArea_->verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this] { scrollPending_ = false; });
  connect(model_, &TranscriptListModel::entriesChanged, this, &TranscriptListView::rebuildRows);
  connect(model_, &TranscriptListModel::lastEntryChanged, this, &TranscriptListView::scrollToBottom);

  refreshTimer_->setInterval(refreshIntervalMs);
  connect(refreshTimer_, &QTimer::timeout, model_, &TranscriptListModel::refresh);
  pages_->setCurrentWidget(emptyPage_);
}

bool TranscriptListView::isShowingEmptyState() const { return pages_->currentWidget() == emptyPage_; }

int TranscriptListView::rowCount() const { return static_cast<int>(rowIds_.size()); }

QStringList TranscriptListView::rowTexts(int row) const {
  QStringList texts;
  if (row < 0 || row >= rowIds_.size()) return texts;
  for (auto* label : rows_.value(rowIds_[row])->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

void TranscriptListView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_->refresh();
  scrollToBottom();
  refreshTimer_->start();
}

void TranscriptListView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  refreshTimer_->stop();
}

void TranscriptListView::rebuildRows() {
  const auto& entries = model_->entries();
  QList<QString> ids;
  ids.reserve(static_cast<qsizetype>(entries.size()));
  for (const auto& entry : entries) ids << QString::fromStdString(entry.id);

  // Entries are immutable and only ever added at the end or dropped from the front, so rows are
  // kept by id and only the difference is built: a refresh every 2 seconds stays cheap.
  const QSet<QString> wanted(ids.begin(), ids.end());
  QList<QString> kept;
  for (const auto& id : rowIds_) {
    if (wanted.contains(id)) {
      kept << id;
    } else {
      delete rows_.take(id);
    }
  }
  if (kept != ids.mid(0, kept.size())) {
    for (const auto& id : kept) delete rows_.take(id);
    kept.clear();
  }
  for (qsizetype i = kept.size(); i < ids.size(); ++i) {
    QWidget* row = makeRow(entries[static_cast<std::size_t>(i)]);
    rows_.insert(ids[i], row);
    columnLayout_->insertWidget(columnLayout_->count() - 1, row);  // before the closing stretch
  }
  rowIds_ = ids;
  pages_->setCurrentWidget(entries.empty() ? emptyPage_ : static_cast<QWidget*>(scrollArea_));
}

QWidget* TranscriptListView::makeRow(const TranscriptLog::Entry& entry) {
  auto* row = new QWidget;
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  const bool fromUser = entry.role == "user";
  auto* speaker = new QLabel(TranscriptListModel::speakerLabel(entry.role));
  speaker->setFont(scaledFont(font(), -2, QFont::DemiBold));
  setTextColor(speaker, fromUser ? palette().color(QPalette::Highlight)
                                 : withAlpha(palette().color(QPalette::WindowText), 0.55));
  auto* time = new QLabel(TranscriptListModel::timeText(entry.at));
  time->setFont(scaledFont(font(), -3));
  setTextColor(time, withAlpha(palette().color(QPalette::WindowText), 0.35));
  header->addWidget(speaker, 0, Qt::AlignVCenter);
  header->addWidget(time, 0, Qt::AlignVCenter);
  header->addStretch(1);
  layout->addLayout(header);

  auto* text = new QLabel;
  // What was said is shown as typed: never read as markup.
  text->setTextFormat(Qt::PlainText);
  text->setText(QString::fromStdString(entry.text));
  text->setFont(scaledFont(font(), -1));
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  layout->addWidget(text);
  return row;
}

void TranscriptListView::scrollToBottom() {
  if (model_->isEmpty()) return;
  scrollPending_ = true;
  auto* bar = scrollArea_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

}  // namespace kestro
