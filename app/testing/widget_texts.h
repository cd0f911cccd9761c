#pragma once
// For widget tests: every text a person can read in a widget now (the texts of its shown labels,
// buttons and read-only text views), and whether one of them holds a given text. Header only.

#include <QAbstractButton>
#include <QLabel>
#include <QTextEdit>
#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

namespace kestro::testing {

inline std::vector<std::string> visibleTexts(QWidget& root) {
  std::vector<std::string> texts;
  for (QLabel* label : root.findChildren<QLabel*>())
    if (label->isVisibleTo(&root) && !label->text().isEmpty()) texts.push_back(label->text().toStdString());
  for (QAbstractButton* button : root.findChildren<QAbstractButton*>())
    if (button->isVisibleTo(&root) && !button->text().isEmpty()) texts.push_back(button->text().toStdString());
  for (QTextEdit* view : root.findChildren<QTextEdit*>())
    if (view->isReadOnly() && view->isVisibleTo(&root) && !view->toPlainText().isEmpty())
      texts.push_back(view->toPlainText().toStdString());
  return texts;
}

inline bool showsText(QWidget& root, std::string_view text) {
  for (const std::string& t : visibleTexts(root))
    if (t.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace kestro::testing
