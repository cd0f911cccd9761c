#pragma once
// One marked passage of a PDF shown in the reader panel: the page (counted from 0), the outline
// of the text on it in PDF points (origin at the page's top-left, as Qt PDF reports selection
// bounds) and the colour it is painted in.

#include <QColor>
#include <QList>
#include <QPolygonF>

namespace kestro {

struct PdfSelection {
  int page = 0;
  QList<QPolygonF> bounds;
  QColor color;
  friend bool operator==(const PdfSelection&, const PdfSelection&) = default;
};

}  // namespace kestro
