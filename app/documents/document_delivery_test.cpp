/*
 * Pins the static helpers of DocumentDelivery, which turn values into text or a verdict and so can
 * be called without building its Services. One test fixes which tool results count as failures;
 * the other fixes the exact sentences of the receipt and the JSON sent to the upload tool.
 */
#include "app/documents/document_delivery.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/documents/composio_file_staging.h"

namespace kestro {
namespace {

TEST(DocumentDelivery, ResultsThatReadAsFailures) {
  // The bool is the expected verdict. The flag is matched whatever its case or spacing, as with
  // "Successful": False. In the nullish case an earlier "error": null doesn't hide a later error,
  // and a value that merely begins with null still counts as one.
  const std::pair<std::string, bool> cases[] = {
      {R"({"successful": true, "data": {"id": "1"}, "error": null})", false},
      {R"({"successful":true,"error":null})", false},
      {R"({"Successful": False})", true},
      {R"({"successful":false})", true},
      {"Additional properties are not allowed ('mime_type' was unexpected)", true},
      {"unexpected argument", true},
      {"Unknown argument: x", true},
      {"unrecognized field", true},
      {"1 validation error for UploadFile", true},
      {"Invalid argument", true},
      {"the conversion is not permitted", true},
      {R"({"error": "quota"})", true},
      {R"({"error":{"code":1}})", true},
      {R"({"results":[{"error": null}], "error" : nullish})", true},
      {"done", false},
  };
  // Streaming the input names the failing case, since all of them share this one assertion.
  for (const auto& [textIn, failed] : cases) EXPECT_EQ(DocumentDelivery::indicatesFailure(textIn), failed) << textIn;
}

TEST(DocumentDelivery, ReceiptsAndUploadArguments) {
  using D = DocumentDestination;
  // The link has to stop at the JSON string's closing quote, keeping its query but none of the "y"
  // member.
  EXPECT_EQ(DocumentDelivery::receipt("/h/Plan.docx", D::googleDocs,
                                      R"({"webViewLink":"https://docs.google.com/document/d/abc/edit?usp=x","y":1})", false),
            "Plan.docx is now in Google Docs: https://docs.google.com/document/d/abc/edit?usp=x The original is still at "
            "/h/Plan.docx.");
  // With the fallback flag set, the place named becomes Google Drive although Slides was asked
  // for, and the closing parenthesis stays out of the link.
  EXPECT_EQ(DocumentDelivery::receipt("/h/Deck.pptx", D::googleSlides, "see https://drive.google.com/file/d/9)", true),
            "Deck.pptx is now in Google Drive: https://drive.google.com/file/d/9 It went up as the original file rather "
            "than an editable Google Slides document \u2014 the conversion was refused. Tell the user plainly, and that "
            "they can open it in Google Slides from Drive themselves. The original is still at /h/Deck.pptx.");
  // A link to some other host isn't passed off as the document's: the receipt says there is none.
  EXPECT_EQ(DocumentDelivery::receipt("/h/a.csv", D::googleDrive, "ok https://example.com/x", false),
            "a.csv uploaded to Google Drive, but the tool didn't return a link \u2014 it'll be in the user's Drive under "
            "that name. The original is still at /h/a.csv.");

  const ComposioStagedFile staged{"a.xlsx", "application/x", "stage/1"};
  // Both sides are parsed first, so key order and spacing don't matter.
  EXPECT_EQ(nlohmann::json::parse(DocumentDelivery::uploadArguments(staged, std::string("application/vnd.google-apps.spreadsheet"))),
            nlohmann::json::parse(R"({"tools":[{"tool_slug":"GOOGLEDRIVE_UPLOAD_FILE","arguments":{"file_to_upload":
              {"name":"a.xlsx","mimetype":"application/x","s3key":"stage/1"},"mime_type":"application/vnd.google-apps.spreadsheet"}}]})"));
  EXPECT_FALSE(nlohmann::json::parse(DocumentDelivery::uploadArguments(staged, std::nullopt))["tools"][0]["arguments"]
                   .contains("mime_type"));
}

}  // namespace
}  // namespace kestro
