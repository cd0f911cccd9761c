#pragma once
// The one transcript window of the process: "Kestro transcript", created on first use and reused;
// closing it only hides it, and showing it again shows the same window where it was.

#include <QPointer>
#include <QWidget>

namespace kestro {

class TranscriptListView;
class TranscriptLog;

class TranscriptWindowController {
 public:
  static constexpr int width = 460;
  static constexpr int height = 560;

  // The process-wide controller; needs a QApplication.
  static TranscriptWindowController& shared();

  // Shows TranscriptLog::shared() unless another log is given (which must outlive the window).
  explicit TranscriptWindowController(TranscriptLog* log = nullptr);
  ~TranscriptWindowController();
  TranscriptWindowController(const TranscriptWindowController&) = delete;
  TranscriptWindowController& operator=(const TranscriptWindowController&) = delete;

  QWidget* window();
  TranscriptListView* listView();
  // Shows the window in front of the others and gives it the keyboard focus.
  void showAndActivate();

 private:
  void build();

  TranscriptLog* log_;
  QPointer<QWidget> window_;
  TranscriptListView* view_ = nullptr;
};

}  // namespace kestro
