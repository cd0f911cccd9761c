/*
 * Looks up the PDF module's factory, keeps the one object it makes for the whole program, and
 * holds the scroll bar style sheet.
 */
#include "app/reader/reader_pdf.h"

#include "platform/backend_module.h"

namespace kestro {

ReaderPdf* readerPdf() {
  // The static runs the lookup once, so a failed load is remembered too: later calls return null
  // without trying again.
  static ReaderPdf* const pdf = []() -> ReaderPdf* {
    const auto make = platform::backendModuleEntry<ReaderPdf*()>("libkestro_reader_pdf.so", "kestro_make_reader_pdf");
    return make ? make() : nullptr;
  }();
  return pdf;
}

const QString& readerScrollBarStyle() {
  static const QString style =
      "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
      "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); border-radius: 3px; min-height: 24px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }";
  return style;
}

}  // namespace kestro
