/*
 * Describes each document destination in one static table and answers questions about it by
 * lookup. The simple accessors read a column through row(), fromRaw searches the table by raw
 * name, and accepts builds on the extension column. parse works from a separate phrase list for
 * free text, and the MIME types by extension have a list of their own. The tables are built on
 * first use and never change, so the references and views handed out stay valid while the program
 * runs.
 */
#include "core/documents/document_destination.h"

#include "core/text/text.h"

namespace kestro {

namespace DocumentDestinations {

namespace {

using D = DocumentDestination;

struct Row {
  D destination;
  std::string_view raw;
  std::string_view display;
  bool cloud;
  std::optional<std::string_view> googleType;
  // An empty set means every extension is accepted, not none; accepts relies on this for the
  // Desktop and Google Drive.
  std::set<std::string> extensions;
  std::optional<std::string_view> format;
};

// Rows must stand in the order of the enumerators, because row() uses the enumerator's value as an
// index. A row put in the wrong place would give one destination another's data.
const std::vector<Row>& rows() {
  static const std::vector<Row> table{
      {D::desktop, "desktop", "the Desktop", false, std::nullopt, {}, std::nullopt},
      {D::googleDocs, "googleDocs", "Google Docs", true, "application/vnd.google-apps.document",
       {"docx", "doc", "rtf", "html", "htm", "txt", "md"}, "docx"},
      {D::googleSlides, "googleSlides", "Google Slides", true, "application/vnd.google-apps.presentation",
       {"pptx", "ppt"}, "pptx"},
      {D::googleSheets, "googleSheets", "Google Sheets", true, "application/vnd.google-apps.spreadsheet",
       {"xlsx", "xls", "csv"}, "xlsx"},
      {D::googleDrive, "googleDrive", "Google Drive", true, std::nullopt, {}, std::nullopt},
      {D::word, "word", "Word", false, std::nullopt, {"docx", "doc", "rtf"}, "docx"},
  };
  return table;
}

const Row& row(D destination) { return rows()[static_cast<std::size_t>(destination)]; }

std::string trimmedSpacesAndTabs(std::string_view s) { return text::trimmedWhitespace(s); }

}  // namespace

const std::vector<DocumentDestination>& all() {
  // A separate list from rows(), so a new destination has to be added to both.
  static const std::vector<DocumentDestination> cases{D::desktop,      D::googleDocs,  D::googleSlides,
                                                      D::googleSheets, D::googleDrive, D::word};
  return cases;
}

std::string_view rawValue(DocumentDestination destination) { return row(destination).raw; }

std::optional<DocumentDestination> fromRaw(std::string_view raw) {
  // The match is exact and case-sensitive: "googleDocs" is found, "googledocs" is not. Looser text
  // belongs to parse.
  for (const Row& r : rows())
    if (r.raw == raw) return r.destination;
  return std::nullopt;
}

std::string_view displayName(DocumentDestination destination) { return row(destination).display; }
bool isCloud(DocumentDestination destination) { return row(destination).cloud; }
std::optional<std::string_view> googleMimeType(DocumentDestination destination) { return row(destination).googleType; }
const std::set<std::string>& acceptedExtensions(DocumentDestination destination) { return row(destination).extensions; }
std::optional<std::string_view> suggestedFormat(DocumentDestination destination) { return row(destination).format; }

std::optional<DocumentDestination> parse(std::string_view freeText) {
  // Underscores and hyphens become spaces, so "Google_Docs" and "google-docs" both reach the
  // phrases as "google docs". Trimming comes last because a replaced mark at either end leaves a
  // space.
  const std::string normalised =
      text::trimmed(text::replaceAll(text::replaceAll(text::lowercased(freeText), "_", " "), "-", " "));
  if (normalised.empty()) return std::nullopt;
  // On Linux the local machine is "this computer" as often as it is "my mac".
  static const std::vector<std::pair<D, std::vector<std::string_view>>> phrases{
      {D::googleSheets, {"google sheet", "googlesheets", "gsheet", "google spreadsheet", "sheets", "spreadsheet"}},
      {D::googleSlides,
       {"google slide", "googleslides", "gslide", "google presentation", "slides", "presentation", "deck"}},
      {D::googleDocs, {"google doc", "googledocs", "gdoc", "google document", "docs"}},
      {D::googleDrive, {"google drive", "googledrive", "gdrive", "drive"}},
      {D::word, {"microsoft word", "word"}},
      {D::desktop, {"desktop", "local", "my mac", "this mac", "my computer", "this computer"}},
  };
  // The first phrase found anywhere in the text wins, so the order of the list sets priority.
  // "Word document in Google Drive" gives Google Drive, since its phrases come before "word", and
  // the broad desktop words are tried last.
  for (const auto& [destination, list] : phrases)
    for (const std::string_view phrase : list)
      if (normalised.find(phrase) != std::string::npos) return destination;
  return std::nullopt;
}

bool accepts(DocumentDestination destination, std::string_view fileExtension) {
  const std::set<std::string>& accepted = acceptedExtensions(destination);
  // Case and outer white space do not matter, so " DOCX " counts as "docx", but the extension must
  // come without its dot.
  return accepted.empty() || accepted.count(text::lowercased(trimmedSpacesAndTabs(fileExtension))) > 0;
}

}  // namespace DocumentDestinations

namespace DocumentMimeType {

std::string_view forExtension(std::string_view extension) {
  static const std::vector<std::pair<std::string_view, std::string_view>> types{
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"doc", "application/msword"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"xls", "application/vnd.ms-excel"},
      {"pdf", "application/pdf"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"htm", "text/html"},
      {"md", "text/markdown"},
      {"txt", "text/plain"},
      {"json", "application/json"},
      {"rtf", "application/rtf"},
  };
  const std::string key = text::lowercased(text::trimmedWhitespace(extension));
  for (const auto& [ext, type] : types)
    if (ext == key) return type;
  // An unknown or empty extension gets the general binary type, so callers always have a type to
  // use.
  return "application/octet-stream";
}

}  // namespace DocumentMimeType

}  // namespace kestro
