#include "app/shell/transcript_list_model.h"

#include <QDateTime>

namespace kestro {

TranscriptListModel::TranscriptListModel(TranscriptLog* log, QObject* parent)
    : QObject(parent), log_(log ? log : &TranscriptLog::shared()) {}

void TranscriptListModel::refresh() {
  auto fresh = log_->recent(shownEntries);
  const QString lastBefore = lastEntryId();
  const bool changed = fresh != entries_;
  entries_ = std::move(fresh);
  if (changed) emit entriesChanged();
  if (lastEntryId() != lastBefore) emit lastEntryChanged();
}

QString TranscriptListModel::lastEntryId() const {
  return entries_.empty() ? QString() : QString::fromStdString(entries_.back().id);
}

QString TranscriptListModel::speakerLabel(const std::string& role) {
  return role == "user" ? QStringLiteral("You") : QStringLiteral("Kestro");
}

QString TranscriptListModel::timeText(std::chrono::sys_seconds at, const QLocale& locale) {
  const auto local = QDateTime::fromSecsSinceEpoch(at.time_since_epoch().count(), Qt::LocalTime);
  return locale.toString(local, QStringLiteral("ddd h:mm AP"));
}

}  // namespace kestro
