#include "core/intents/document_artifact_intent.h"

#include <gtest/gtest.h>

#include "core/text/text.h"

namespace kestro {
namespace {

using DocumentArtifactIntent::Destination;
using DocumentArtifactIntent::Family;
using DocumentArtifactIntent::Plan;

TEST(DocumentArtifactIntent, RecognisesOrdersToMakeADocument) {
  const std::pair<const char*, bool> cases[] = {
      {"how do i make a pdf", false},  // how-to veto
      {"make me a pdf of the notes", true},
      {"write an email about the quarterly report", false},  // messaging word between verb and noun
      {"draft the report, then email it", true},
      {"the report I wrote yesterday", true},  // noun before verb counts too
      {"write a poem", false},                 // no document noun
      {"my budget spreadsheet", false},        // no verb
      {"what's a good essay length? write one", false},
      {"", false},
  };
  for (const auto& [ask, expected] : cases) {
    SCOPED_TRACE(ask);
    EXPECT_EQ(DocumentArtifactIntent::isArtifactAsk(ask), expected);
  }
  EXPECT_TRUE(DocumentArtifactIntent::isPureArtifactAsk("write a report in google docs"));
  EXPECT_FALSE(DocumentArtifactIntent::isPureArtifactAsk("write a report from my slack threads"));
}

TEST(DocumentArtifactIntent, FamilyAndDestinationPickTheFirstHit) {
  EXPECT_EQ(DocumentArtifactIntent::family("a pdf of the slide deck"), Family::pdf);
  EXPECT_EQ(DocumentArtifactIntent::family("a budget in a deck"), Family::deck);
  EXPECT_EQ(DocumentArtifactIntent::family("a memo with a tracker"), Family::sheet);
  EXPECT_EQ(DocumentArtifactIntent::family("a cover letter"), Family::document);
  EXPECT_EQ(DocumentArtifactIntent::family("a poem"), std::nullopt);
  // Sheets are tried before Docs, whatever the order in the ask.
  EXPECT_EQ(DocumentArtifactIntent::explicitDestination("put it in docs or in sheets"), Destination::googleSheets);
  EXPECT_EQ(DocumentArtifactIntent::explicitDestination("keep it local"), Destination::desktop);
  EXPECT_EQ(DocumentArtifactIntent::explicitDestination("a report"), std::nullopt);
}

TEST(DocumentArtifactIntent, PlansFormatAndDestination) {
  const std::pair<const char*, Plan> cases[] = {
      {"make me a pdf of the notes", {"pdf", Destination::desktop}},
      {"make a pdf on my desktop", {"pdf", Destination::desktop}},
      {"make a pdf in google docs", {"pdf", Destination::googleDrive}},
      {"make a pdf for my drive", {"pdf", Destination::googleDrive}},
      {"make a pdf in word", {"pdf", Destination::word}},
      {"make a pitch deck", {"pptx", Destination::googleSlides}},
      {"make a pitch deck and keep it local", {"pptx", Destination::desktop}},
      {"put a budget spreadsheet in my drive", {"xlsx", Destination::googleDrive}},
      {"make a report, put it in word", {"docx", Destination::word}},
      {"make a tracker", {"xlsx", Destination::googleSheets}},
      {"write an essay", {"docx", Destination::googleDocs}},
      {"write an essay into sheets", {"xlsx", Destination::googleSheets}},
      {"make a deck in google docs", {"docx", Destination::googleDocs}},
      {"make a report in slides", {"pptx", Destination::googleSlides}},
      {"write something", {"docx", Destination::googleDocs}},  // no family: a document
  };
  for (const auto& [ask, expected] : cases) {
    SCOPED_TRACE(ask);
    EXPECT_EQ(DocumentArtifactIntent::plan(ask), expected);
  }
}

TEST(DocumentArtifactIntent, GuidanceFollowsThePlan) {
  const std::string desktop = DocumentArtifactIntent::guidance("make me a pdf of the notes");
  EXPECT_TRUE(text::startsWith(
      desktop,
      "THIS IS A DOCUMENT-CREATION ASK: the deliverable is a real, formatted .pdf file built by the "
      "document skill \u2014 never loose text in the chat, never an API-pasted markdown doc, and "
      "never simulated typing (the user did not ask to watch it typed). The one right shape: (1) "
      "research briefly ONLY if the content needs facts you don't have; (2) build the COMPLETE "
      "file \u2014 create_document format=\"pdf\", or the document skills in your code-execution "
      "container when they are available this turn (the finished file lands on the Desktop either "
      "way and can be delivered the same way)."));
  EXPECT_NE(desktop.find(" (3) Then call deliver_document with destination=\"desktop\" so it opens in "
                         "front of them \u2014 only send it to Drive if the user asked for that. If "
                         "the delivery step fails, the file is still on this computer \u2014 say exactly "
                         "where it is and stop; never claim it reached the Desktop unless "
                         "deliver_document's receipt says so, and never rebuild the content through "
                         "a cloud document API as a fallback."),
            std::string::npos);
  EXPECT_TRUE(text::endsWith(desktop, "as a fallback."));

  const std::string word = DocumentArtifactIntent::guidance("make a report, put it in word");
  EXPECT_NE(word.find("destination=\"word\" \u2014 .docx is Word's own format, so nothing is lost. If "),
            std::string::npos);
  EXPECT_NE(word.find("never claim it reached Word unless"), std::string::npos);

  const std::string slides = DocumentArtifactIntent::guidance("make a pitch deck");
  EXPECT_NE(slides.find("format=\"pptx\""), std::string::npos);
  EXPECT_NE(slides.find("destination=\"google_slides\" \u2014 it uploads the file and Google's own "
                        "importer converts it, so the typography, layout, charts and formulas "
                        "arrive intact. Finish by opening the link the delivery receipt returned."),
            std::string::npos);
  EXPECT_NE(slides.find("never claim it reached Google Slides unless"), std::string::npos);
}

}  // namespace
}  // namespace kestro
