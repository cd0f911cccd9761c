#pragma once
// What the transcript window shows: the newest entries of a transcript log, reloaded on each
// refresh, with the texts of each row. Testable without a widget.

#include <QLocale>
#include <QObject>
#include <QString>

#include <cstddef>
#include <vector>

#include "app/logs/transcript_log.h"

namespace kestro {

class TranscriptListModel : public QObject {
  Q_OBJECT
 public:
  static constexpr std::size_t shownEntries = 500;

  // Reads TranscriptLog::shared() unless another log is given; the log must outlive the model.
  explicit TranscriptListModel(TranscriptLog* log = nullptr, QObject* parent = nullptr);

  // Replaces the list with the newest entries of the log.
  void refresh();
  const std::vector<TranscriptLog::Entry>& entries() const { return entries_; }
  bool isEmpty() const { return entries_.empty(); }
  // Empty when there is no entry.
  QString lastEntryId() const;

  // "You" for the role "user", "Kestro" for any other.
  static QString speakerLabel(const std::string& role);
  // The entry's local time as "EEE h:mm a" (abbreviated weekday, 12-hour clock, AM/PM).
  static QString timeText(std::chrono::sys_seconds at, const QLocale& locale = QLocale::system());

 signals:
  // The list was replaced by a different one.
  void entriesChanged();
  // The last entry is a different one: the view scrolls it into sight.
  void lastEntryChanged();

 private:
  TranscriptLog* log_;
  std::vector<TranscriptLog::Entry> entries_;
};

}  // namespace kestro
