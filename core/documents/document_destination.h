#pragma once
// The places a finished document can be delivered to (the desktop, Google Docs, Slides, Sheets,
// Drive, Microsoft Word), each with its display name, whether it lies in the cloud, the Google
// type an upload converts into, the file extensions it takes and the format to build for it; and
// the reading of the free text a model puts in deliver_document's destination. Pure.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

enum class DocumentDestination { desktop, googleDocs, googleSlides, googleSheets, googleDrive, word };

namespace DocumentDestinations {

// In declaration order.
const std::vector<DocumentDestination>& all();
// "desktop", "googleDocs", "googleSlides", "googleSheets", "googleDrive", "word".
std::string_view rawValue(DocumentDestination destination);
// The case whose raw value matches exactly (case-sensitive).
std::optional<DocumentDestination> fromRaw(std::string_view raw);

// Read inside a sentence: "the Desktop", "Google Docs", "Google Slides", "Google Sheets",
// "Google Drive", "Word".
std::string_view displayName(DocumentDestination destination);
bool isCloud(DocumentDestination destination);
// The Google type an upload converts into; none for the desktop, Drive and Word.
std::optional<std::string_view> googleMimeType(DocumentDestination destination);
// Empty for the desktop and Drive (any file).
const std::set<std::string>& acceptedExtensions(DocumentDestination destination);
std::optional<std::string_view> suggestedFormat(DocumentDestination destination);

// Lower-cased, "_" and "-" read as spaces, trimmed; then the first list (sheets, slides, docs,
// drive, word, desktop) with a phrase anywhere in the text. None for an empty text or no phrase.
std::optional<DocumentDestination> parse(std::string_view text);

// True for every extension (given without its dot) at the desktop and Drive; otherwise the
// extension, trimmed of spaces and tabs and lower-cased, must be one the destination takes.
bool accepts(DocumentDestination destination, std::string_view fileExtension);

}  // namespace DocumentDestinations

namespace DocumentMimeType {

// The MIME type of a file extension (given without its dot, trimmed of spaces and tabs, any
// case); "application/octet-stream" for anything unknown.
std::string_view forExtension(std::string_view extension);

}  // namespace DocumentMimeType

}  // namespace kestro
