#pragma once
// The notch panel's window: frameless, clear, always on top, on every desktop, shown without
// taking the focus from the application the user works in, yet able to take the keyboard when
// the display's typing row asks for it (makeKey).

#include <QWidget>

namespace kestro {

class KeyablePanel : public QWidget {
  Q_OBJECT

 public:
  explicit KeyablePanel(QWidget* parent = nullptr);

  // Gives the panel the keyboard focus (the typing row).
  void makeKey();

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace kestro
