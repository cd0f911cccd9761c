/*
 * Checks the destination and MIME type lookups as inputs paired with expected answers, with no
 * fixture or state shared between tests. The free-text test pins how loose wording is read, the
 * table test pins exact raw values and properties of the places, and the last one pins MIME types
 * by extension.
 */
#include "core/documents/document_destination.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using D = DocumentDestination;
namespace DD = DocumentDestinations;

TEST(DocumentDestination, FreeTextParses) {
  // Several rows hold phrases of two destinations and so pin which list is tried first: "a
  // spreadsheet on my mac" must give Sheets rather than the desktop, and "a word document for
  // google docs" must give Docs rather than Word. Reordering the lists in parse would break them.
  const std::pair<std::string, std::optional<D>> cases[] = {
      {"google_docs", D::googleDocs},     {"Google-Docs", D::googleDocs},
      {"googleDocs", D::googleDocs},      {"gdoc", D::googleDocs},
      {"google_slides", D::googleSlides}, {"google_sheets", D::googleSheets},
      {"google_drive", D::googleDrive},   {"word", D::word},
      {"desktop", D::desktop},            {"make it a deck", D::googleSlides},
      {"a spreadsheet on my mac", D::googleSheets}, {"local drive", D::googleDrive},
      {"a word document for google docs", D::googleDocs}, {"open it on this computer", D::desktop},
      {"", std::nullopt},                 {"   ", std::nullopt},
      {"dropbox", std::nullopt},
  };
  for (const auto& [textIn, expected] : cases) EXPECT_EQ(DD::parse(textIn), expected) << textIn;
}

TEST(DocumentDestination, TheTableOfEachPlace) {
  EXPECT_EQ(DD::fromRaw("googleDocs"), D::googleDocs);
  // The underscore form is understood by parse only; fromRaw takes no variant spelling.
  EXPECT_EQ(DD::fromRaw("google_docs"), std::nullopt);
  // The round trip fails if two listed places share a raw value or fromRaw misses one.
  for (const D d : DD::all()) EXPECT_EQ(DD::fromRaw(DD::rawValue(d)), d);
  EXPECT_TRUE(DD::accepts(D::googleSheets, "CSV"));
  EXPECT_TRUE(DD::accepts(D::googleSheets, " xlsx "));
  EXPECT_FALSE(DD::accepts(D::googleSheets, "pdf"));
  EXPECT_TRUE(DD::accepts(D::desktop, ""));
  EXPECT_TRUE(DD::accepts(D::googleDrive, "anything"));
  EXPECT_EQ(DD::displayName(D::desktop), "the Desktop");
  EXPECT_EQ(DD::googleMimeType(D::googleSlides), "application/vnd.google-apps.presentation");
  EXPECT_EQ(DD::googleMimeType(D::googleDrive), std::nullopt);
  EXPECT_EQ(DD::suggestedFormat(D::googleSheets), "xlsx");
  EXPECT_EQ(DD::suggestedFormat(D::desktop), std::nullopt);
  EXPECT_TRUE(DD::isCloud(D::googleDrive));
  EXPECT_FALSE(DD::isCloud(D::word));
}

TEST(DocumentMimeType, ByExtension) {
  EXPECT_EQ(DocumentMimeType::forExtension("PDF"), "application/pdf");
  EXPECT_EQ(DocumentMimeType::forExtension(" htm\t"), "text/html");
  // The dot is not stripped, so ".pdf" counts as an unknown extension.
  EXPECT_EQ(DocumentMimeType::forExtension(".pdf"), "application/octet-stream");
  EXPECT_EQ(DocumentMimeType::forExtension("zip"), "application/octet-stream");
  EXPECT_EQ(DocumentMimeType::forExtension("docx"),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
}

}  // namespace
}  // namespace kestro
