/*
 * Checks the naming rules on their own, then whole batches against a fake provider on a temporary
 * home. runTask drives each coroutine to its end, so the lines after it can look at the Desktop,
 * the note and the requests the fake recorded. The last test feeds the saver oversized and
 * stalling answers and also measures what they cost in memory and event loop time.
 */
#include "app/documents/cloud_document_saver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/net/http_client.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_messages_api.h"
#include "app/testing/resource_meter.h"
#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"

namespace kestro {
namespace {

namespace fsys = std::filesystem;
using testing::runTask;
using File = CloudDocumentSkills::ProducedFile;

TEST(CloudDocumentSaver, NamesAreSafeAndUnique) {
  // The last path part wins, so "../../notes.md" cannot climb out of the folder. " .. " is trimmed
  // to ".." and falls back to the id; "file_2" is shorter than 8 characters and so appears whole.
  // In the last row the cut at 120 characters takes the extension too.
  const std::pair<File, std::string> names[] = {
      {{"file_1", "../../notes.md"}, "notes.md"},
      {{"file_ABCDEFGHwxyzwxyz", std::nullopt}, "kestro-document-wxyzwxyz"},
      {{"file_2", " .. "}, "kestro-document-file_2"},
      {{"file_3", "dir/"}, "dir"},
      {{"file_4", std::string(130, 'n') + ".docx"}, std::string(120, 'n')},
  };
  for (const auto& [file, name] : names) EXPECT_EQ(CloudDocumentSaver::safeName(file), name) << file.name.value_or("");

  testing::TempHome home;
  const fsys::path desktop = home.path();
  // The names without an extension check that the number then goes at the very end.
  for (const char* taken : {"report.docx", "report-2.docx", "notes", "notes-2"}) std::ofstream(desktop / taken) << "x";
  EXPECT_EQ(CloudDocumentSaver::uniquePath(desktop, "report.docx"), desktop / "report-3.docx");
  EXPECT_EQ(CloudDocumentSaver::uniquePath(desktop, "notes"), desktop / "notes-3");
  EXPECT_EQ(CloudDocumentSaver::uniquePath(desktop, "fresh.pdf"), desktop / "fresh.pdf");

  EXPECT_EQ(CloudDocumentSaver::replyNote({}), "");
  // replyNote works on the path text alone, so "/d/a.docx" need not exist.
  EXPECT_EQ(CloudDocumentSaver::replyNote({{"/d/a.docx"}, {"a.xlsx", "b.pdf"}}),
            "Saved to your Desktop: a.docx\nCouldn't download a.xlsx, b.pdf from Anthropic \u2014 ask me to rebuild it "
            "and I'll make it here instead.");
}

TEST(CloudDocumentSaver, DownloadsOntoTheDesktopAndMarksThemCreated) {
  testing::ensureCoreApplication();
  testing::TempHome home;
  testing::FakeMessagesApi api;
  // "file_missing" is not added, so its download has to fail.
  api.addFile("file_report", "report bytes");
  api.addFile("file_notes", "notes bytes");
  HttpClient http({.extraCaCertificates = api.caCertificates()});
  const fsys::path desktop = home.path() / "Desktop";
  fsys::create_directories(desktop);
  // The content "mine" lets the later check show that a taken file keeps its bytes.
  for (const char* taken : {"report.docx", "report-2.docx"}) std::ofstream(desktop / taken) << "mine";
  std::vector<std::string> marked;
  // The callbacks capture locals by reference; that holds because runTask finishes before those go
  // out of scope.
  CloudDocumentSaver saver({http, [&] { return desktop.string(); }, [&](const std::string& path) { marked.push_back(path); }});

  // The failing file stands between two good ones: the third is still saved, and the note puts the
  // saved lines first whatever the batch order. The base address ends in "/v1/messages", which the
  // file addresses must not inherit.
  const std::string note = runTask(saver.saveAndDescribe(
      {{"file_report", "report.docx"}, {"file_missing", "lost.xlsx"}, {"file_notes", "../../notes.md"}}, "sk-own",
      api.baseURL() + "/v1/messages"));
  EXPECT_EQ(note,
            "Saved to your Desktop: report-3.docx\nSaved to your Desktop: notes.md\nCouldn't download lost.xlsx from "
            "Anthropic \u2014 ask me to rebuild it and I'll make it here instead.");
  EXPECT_EQ(fs::readFile(desktop / "report-3.docx"), "report bytes");
  EXPECT_EQ(fs::readFile(desktop / "report.docx"), "mine");
  EXPECT_EQ(fs::readFile(desktop / "notes.md"), "notes bytes");
  // Marks follow the order of saving and carry the final name, "report-3.docx" rather than the one
  // asked for; the lost file gets none.
  EXPECT_EQ(marked, (std::vector<std::string>{(desktop / "report-3.docx").string(), (desktop / "notes.md").string()}));
  const auto request = api.fileRequests("file_report").at(0);
  EXPECT_EQ(request.header("x-api-key"), "sk-own");
  EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
  // An empty batch returns before the Desktop is asked for or a request is made.
  EXPECT_EQ(runTask(saver.saveAndDescribe({}, "k", api.baseURL())), "");
}

// A document far larger than any the model builds (500 MB, whatever its framing or encoding) is
// not saved: the download stops at the document bound, goes to the disk as it arrives rather
// than into memory, and leaves nothing on the Desktop but what was there.
TEST(CloudDocumentSaver, ADocumentFarTooLargeIsNotSavedAndCostsLittle) {
  testing::ensureCoreApplication();
  testing::TempHome home;
  testing::FakeMessagesApi api;
  HttpClient http({.extraCaCertificates = api.caCertificates()});
  // This client caps the deadline, so an answer that harms by taking time ends soon instead of
  // after the saver's own five minutes.
  HttpClient impatient({.extraCaCertificates = api.caCertificates(), .longestDeadline = testing::kHostileDeadline});
  const fsys::path desktop = home.path() / "Desktop";
  fsys::create_directories(desktop);
  CloudDocumentSaver saver({http, [&] { return desktop.string(); }, [](const std::string&) {}});
  CloudDocumentSaver hurried({impatient, [&] { return desktop.string(); }, [](const std::string&) {}});
  for (const testing::HostileAnswer& hostile : testing::hostileAnswers("PK\x03\x04 a deck of pictures ")) {
    // Queued for one request only, so each round of the loop meets its own answer at the same
    // address.
    api.server().once("GET", "/v1/files/file_huge/content", hostile.response);
    // Made anew in each round, before the download, so that growth and stalls are measured for
    // this answer alone.
    testing::ResourceMeter meter;
    // A whole document's worth (100 MiB) is read before the bound ends it: a sanitized build,
    // several times slower, is given the time. An answer that never comes whole ends at the
    // deadline.
    const std::string note =
        runTask((hostile.harm == testing::HostileAnswer::Harm::time ? hurried : saver).saveAndDescribe({{"file_huge", "deck.pptx"}}, "sk-own", api.baseURL() + "/v1/messages"),
                testing::kSanitizerAllocator ? std::chrono::milliseconds(180000) : testing::kDefaultWaitLimit);
    EXPECT_EQ(note,
              "Couldn't download deck.pptx from Anthropic \u2014 ask me to rebuild it and I'll make it here instead.")
        << hostile.name;
    // All rounds share one Desktop, so a file left by any of them would show here.
    EXPECT_TRUE(fsys::is_empty(desktop)) << hostile.name;
    EXPECT_TRUE(meter.peakGrowthBelow(testing::kHostilePeakGrowthBound)) << hostile.name;
    EXPECT_LT(meter.longestStall(), testing::kHostileStallBound) << hostile.name;
  }
}

}  // namespace
}  // namespace kestro
