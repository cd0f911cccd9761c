#pragma once
// The user wants a real document file made (a report, a deck, a spreadsheet, a PDF): which file
// format, where the finished file goes, and the guidance that tells the model the one right way.

#include <optional>
#include <string>
#include <string_view>

namespace kestro::DocumentArtifactIntent {

enum class Family { pdf, deck, sheet, document };
std::string_view rawValue(Family family);  // "pdf", "deck", "sheet", "document"

// Where a finished document is delivered, in the order and with the raw values of the document
// delivery's own destination type (which lives above this module, so it is mirrored here and
// converted by raw value).
enum class Destination { desktop, googleDocs, googleSlides, googleSheets, googleDrive, word };
std::string_view rawValue(Destination destination);      // "desktop", "googleDocs", ...
std::string_view toolArgument(Destination destination);  // "desktop", "google_docs", ...
std::string_view displayName(Destination destination);   // "the Desktop", "Google Docs", ...

struct Plan {
  std::string format;  // file extension: "pdf", "pptx", "xlsx" or "docx"
  Destination destination;
  bool operator==(const Plan&) const = default;
};

// A document file is to be made (a question about how to make one is not an order to make it).
bool isArtifactAsk(std::string_view ask);
// A document ask that names no outside service other than a document platform.
bool isPureArtifactAsk(std::string_view ask);
std::optional<Family> family(std::string_view ask);
std::optional<Destination> explicitDestination(std::string_view ask);
Plan plan(std::string_view ask);
// "THIS IS A DOCUMENT-CREATION ASK: ..." for the ask's plan.
std::string guidance(std::string_view ask);

}  // namespace kestro::DocumentArtifactIntent
