#pragma once
// The transcript window's content: the recent conversation, newest at the bottom, refreshed
// every 2 seconds while shown; a two-line empty state when nothing was said yet.

#include <QHash>
#include <QWidget>

#include "app/shell/transcript_list_model.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace kestro {

class TranscriptListView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int refreshIntervalMs = 2000;

  // Shows TranscriptLog::shared() unless another log is given.
  explicit TranscriptListView(TranscriptLog* log = nullptr, QWidget* parent = nullptr);

  TranscriptListModel& model() { return *model_; }
  bool isShowingEmptyState() const;
  int rowCount() const;
  // The texts shown in a row: speaker, time and text.
  QStringList rowTexts(int row) const;
  QScrollArea* scrollArea() const { return scrollArea_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuildRows();
  QWidget* makeRow(const TranscriptLog::Entry& entry);
  void scrollToBottom();

  TranscriptListModel* model_;
  QTimer* refreshTimer_;
  QStackedWidget* pages_;
  QWidget* emptyPage_;
  QScrollArea* scrollArea_;
  QWidget* column_;
  QVBoxLayout* columnLayout_;
  // One row per entry id, in the column's order.
  QList<QString> rowIds_;
  QHash<QString, QWidget*> rows_;
  bool scrollPending_ = false;
};

}  // namespace kestro
