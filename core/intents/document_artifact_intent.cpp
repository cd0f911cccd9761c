#include "core/intents/document_artifact_intent.h"

#include <utility>
#include <vector>

#include "core/intents/ask_normalization.h"
#include "core/intents/composio_intent.h"

namespace kestro::DocumentArtifactIntent {

namespace {

const PhraseTable& howToVetoes() {
  static const PhraseTable table{
      {" how do i ", " how do you ", " how to ", " how would ", " how can i ", " how should i ",
       " what is ", " what s ", " whats ", " why is ", " should i ", " can you teach ",
       " teach me how "},
      PhraseTable::Match::Substring};
  return table;
}

const PhraseTable& documentVerbs() {
  static const PhraseTable table{
      "make", "makes", "making", "create", "creates", "creating", "write", "writes", "writing",
      "wrote", "draft", "drafts", "drafting", "build", "builds", "building", "prepare", "prepares",
      "preparing", "generate", "generates", "generating", "compose", "composing", "put together",
      "whip up", "throw together", "type up"};
  return table;
}

const std::vector<std::string>& documentNounList() {
  static const std::vector<std::string> list{
      "essay", "essays", "paper", "report", "document", "doc", "memo", "letter", "cover letter",
      "resume", "cv", "one pager", "proposal", "article", "blog post", "write up", "writeup",
      "outline", "whitepaper", "white paper", "thesis", "term paper", "research paper", "worksheet",
      "handout", "study guide", "syllabus", "agenda", "meeting notes", "contract",
      "summary document"};
  return list;
}

const std::vector<std::string>& deckNounList() {
  static const std::vector<std::string> list{
      "deck", "slide deck", "pitch deck", "presentation", "slideshow", "slide show", "slides",
      "keynote", "powerpoint"};
  return list;
}

const std::vector<std::string>& sheetNounList() {
  static const std::vector<std::string> list{
      "spreadsheet", "spread sheet", "workbook", "budget", "tracker", "timesheet", "gantt chart",
      "csv", "excel", "xlsx"};
  return list;
}

const std::vector<std::string>& pdfNounList() {
  static const std::vector<std::string> list{"pdf", "pdfs"};
  return list;
}

const PhraseTable& documentNouns() {
  static const PhraseTable table{documentNounList()};
  return table;
}
const PhraseTable& deckNouns() {
  static const PhraseTable table{deckNounList()};
  return table;
}
const PhraseTable& sheetNouns() {
  static const PhraseTable table{sheetNounList()};
  return table;
}
const PhraseTable& pdfNouns() {
  static const PhraseTable table{pdfNounList()};
  return table;
}

const PhraseTable& allArtifactNouns() {
  static const PhraseTable table = [] {
    std::vector<std::string> all = documentNounList();
    for (const auto* list : {&deckNounList(), &sheetNounList(), &pdfNounList()}) {
      all.insert(all.end(), list->begin(), list->end());
    }
    return PhraseTable{all};
  }();
  return table;
}

const PhraseTable& messagingWords() {
  static const PhraseTable table{
      "email", "emails", "e mail", "gmail", "message", "messages", "reply", "tweet", "dm", "sms",
      "imessage", "text message"};
  return table;
}

// Tried in this order; the first phrase found decides.
const std::vector<std::pair<Destination, PhraseTable>>& destinationPhrases() {
  static const std::vector<std::pair<Destination, PhraseTable>> rows{
      {Destination::googleSheets,
       PhraseTable{"google sheets", "google sheet", "google spreadsheet", "gsheet", "gsheets",
                   "in sheets", "into sheets", "to sheets"}},
      {Destination::googleSlides,
       PhraseTable{"google slides", "google slide", "gslides", "google presentation", "in slides",
                   "into slides", "to slides"}},
      {Destination::googleDocs,
       PhraseTable{"google docs", "google doc", "gdoc", "gdocs", "google document", "in docs",
                   "into docs", "to docs"}},
      {Destination::googleDrive,
       PhraseTable{"google drive", "gdrive", "my drive", "in drive", "into drive", "to drive"}},
      {Destination::word,
       PhraseTable{"microsoft word", "in word", "into word", "word document", "word doc",
                   "word file"}},
      {Destination::desktop,
       PhraseTable{"on my desktop", "to my desktop", "on the desktop", "keep it local", "locally",
                   "on my mac", "on this mac"}},
  };
  return rows;
}

std::string_view formatFor(Family family) {
  switch (family) {
    case Family::pdf: return "pdf";
    case Family::deck: return "pptx";
    case Family::sheet: return "xlsx";
    case Family::document: return "docx";
  }
  return "docx";
}

bool isArtifactPadded(const std::string& p) {
  if (phrase_words::isOnlySpacesAndTabs(p)) return false;
  if (howToVetoes().foundIn(p)) return false;
  const auto verb = documentVerbs().firstPositionIn(p);
  if (!verb) return false;
  const auto noun = allArtifactNouns().firstPositionIn(p);
  if (!noun) return false;
  // "write an email about the report" is a message, not a document: a messaging word between the
  // verb and the noun takes the ask.
  const auto messaging = messagingWords().firstPositionIn(p);
  return !(messaging && *messaging >= *verb && *messaging < *noun);
}

std::optional<Family> familyPadded(const std::string& p) {
  if (pdfNouns().foundIn(p)) return Family::pdf;
  if (deckNouns().foundIn(p)) return Family::deck;
  if (sheetNouns().foundIn(p)) return Family::sheet;
  if (documentNouns().foundIn(p)) return Family::document;
  return std::nullopt;
}

std::optional<Destination> destinationPadded(const std::string& p) {
  for (const auto& [destination, phrases] : destinationPhrases()) {
    if (phrases.foundIn(p)) return destination;
  }
  return std::nullopt;
}

}  // namespace

std::string_view rawValue(Family family) {
  switch (family) {
    case Family::pdf: return "pdf";
    case Family::deck: return "deck";
    case Family::sheet: return "sheet";
    case Family::document: return "document";
  }
  return "document";
}

std::string_view rawValue(Destination destination) {
  switch (destination) {
    case Destination::desktop: return "desktop";
    case Destination::googleDocs: return "googleDocs";
    case Destination::googleSlides: return "googleSlides";
    case Destination::googleSheets: return "googleSheets";
    case Destination::googleDrive: return "googleDrive";
    case Destination::word: return "word";
  }
  return "desktop";
}

std::string_view toolArgument(Destination destination) {
  switch (destination) {
    case Destination::desktop: return "desktop";
    case Destination::googleDocs: return "google_docs";
    case Destination::googleSlides: return "google_slides";
    case Destination::googleSheets: return "google_sheets";
    case Destination::googleDrive: return "google_drive";
    case Destination::word: return "word";
  }
  return "desktop";
}

std::string_view displayName(Destination destination) {
  switch (destination) {
    case Destination::desktop: return "the Desktop";
    case Destination::googleDocs: return "Google Docs";
    case Destination::googleSlides: return "Google Slides";
    case Destination::googleSheets: return "Google Sheets";
    case Destination::googleDrive: return "Google Drive";
    case Destination::word: return "Word";
  }
  return "the Desktop";
}

bool isArtifactAsk(std::string_view ask) { return isArtifactPadded(AskNormalization::padded(ask)); }

bool isPureArtifactAsk(std::string_view ask) {
  return isArtifactAsk(ask) && !ComposioIntent::namesNonDestinationService(ask);
}

std::optional<Family> family(std::string_view ask) { return familyPadded(AskNormalization::padded(ask)); }

std::optional<Destination> explicitDestination(std::string_view ask) {
  return destinationPadded(AskNormalization::padded(ask));
}

Plan plan(std::string_view ask) {
  const std::string p = AskNormalization::padded(ask);
  const Family fam = familyPadded(p).value_or(Family::document);
  const auto named = destinationPadded(p);
  if (fam == Family::pdf) {
    if (!named || *named == Destination::desktop) return {"pdf", Destination::desktop};
    if (*named == Destination::word) return {"pdf", Destination::word};
    return {"pdf", Destination::googleDrive};  // a PDF in a Google app is kept as a Drive file
  }
  if (named) {
    switch (*named) {
      case Destination::googleSheets: return {"xlsx", Destination::googleSheets};
      case Destination::googleSlides: return {"pptx", Destination::googleSlides};
      case Destination::googleDocs: return {"docx", Destination::googleDocs};
      case Destination::word: return {"docx", Destination::word};
      case Destination::desktop:
      case Destination::googleDrive: return {std::string(formatFor(fam)), *named};
    }
  }
  switch (fam) {
    case Family::deck: return {"pptx", Destination::googleSlides};
    case Family::sheet: return {"xlsx", Destination::googleSheets};
    default: return {"docx", Destination::googleDocs};
  }
}

std::string guidance(std::string_view ask) {
  const Plan p = plan(ask);
  std::string text;
  text += "THIS IS A DOCUMENT-CREATION ASK: the deliverable is a real, formatted ." + p.format +
          " file built by the document skill \u2014 never loose text in the chat, never an "
          "API-pasted markdown doc, and never simulated typing (the user did not ask to watch it "
          "typed).";
  text += " The one right shape: (1) research briefly ONLY if the content needs facts you don't "
          "have; (2) build the COMPLETE file \u2014 create_document format=\"" +
          p.format +
          "\", or the document skills in your code-execution container when they are available "
          "this turn (the finished file lands on the Desktop either way and can be delivered the "
          "same way).";
  text += " Every requirement the user stated (structure, tone, length, citation style, fonts, "
          "headings, images, formulas) is built into the document itself, not described in the "
          "reply.";
  text += " (3) Then call deliver_document with destination=\"";
  text += toolArgument(p.destination);
  text += "\"";
  switch (p.destination) {
    case Destination::desktop:
      text += " so it opens in front of them \u2014 only send it to Drive if the user asked for that.";
      break;
    case Destination::word:
      text += " \u2014 .docx is Word's own format, so nothing is lost.";
      break;
    default:
      text += " \u2014 it uploads the file and Google's own importer converts it, so the typography, "
              "layout, charts and formulas arrive intact. Finish by opening the link the delivery "
              "receipt returned.";
      break;
  }
  text += " If the delivery step fails, the file is still on this computer \u2014 say exactly where it is "
          "and stop; never claim it reached ";
  text += displayName(p.destination);
  text += " unless deliver_document's receipt says so, and never rebuild the content through a "
          "cloud document API as a fallback.";
  return text;
}

}  // namespace kestro::DocumentArtifactIntent
