#pragma once
// PDFs made at test time with Qt's PDF writer: one page per text (A5 pages, 12-point text), or a
// page of pictures only (no text layer, like a scan).
//
//   const QByteArray pdf = testing::textPdf({"Solar panels convert sunlight.", "Page two."});

#include <QByteArray>
#include <QStringList>

namespace kestro::testing {

QByteArray textPdf(const QStringList& pages);
QByteArray picturePdf();

}  // namespace kestro::testing
