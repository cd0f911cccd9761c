// read_document's path rules over the real reader, and deliver_document end to end: the fake
// integration service stages the file and its multi-execute tool is called through the real MCP
// registry.

#include "app/tools/document_tools.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/base/scheduler.h"
#include "app/documents/composio_file_staging.h"
#include "app/documents/document_delivery.h"
#include "app/documents/document_reader.h"
#include "app/mcp/mcp_registry.h"
#include "app/mcp/mcp_secret_store.h"
#include "app/net/http_client.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_integration_service.h"
#include "app/testing/temp_home.h"
#include "app/tools/connected_app_calls.h"
#include "app/tools/created_documents.h"
#include "app/tools/mcp_registry_invoker.h"
#include "core/tools/private_files.h"
#include "core/tools/runtime_tool_registry.h"
#include "platform/sim/memory_secret_store.h"
#include "platform/sim/sim_doc_converter.h"
#include "platform/sim/sim_pdf_reader.h"
#include "platform/sim/sim_sandbox.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

namespace fsys = std::filesystem;
using testing::runTask;
using Json = nlohmann::json;

class DocumentToolsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
  void SetUp() override {
    home_ = fsys::canonical(temp_.path()).string() + "/home";
    fsys::create_directories(home_ + "/Desktop");
    env_.home = home_;
    env_.ownFolders = {home_ + "/.local/share/Kestro", home_ + "/.config/Kestro"};
    env_.outputFolders = {home_ + "/.local/share/Kestro/Projects"};
    service_.acceptKey("ck_live");
    service_.offerMultiExecute();
    python_.emplace(PyDocRunner::Options{.sandbox = &sandbox_, .pythonCandidates = {}, .which = "/nonexistent",
                                         .libsDir = temp_.path() / "PyLibs", .buildRoot = temp_.path() / "builds",
                                         .environment = {}});
    reader_.emplace(DocumentReader::Services{*python_, converter_, pdf_});
    staging_.emplace(https_, service_.baseURL(), env_.privatePlaces());
    delivery_.emplace(DocumentDelivery::Services{
        runtime_, *staging_, workspace_, DocumentTools::mcpCalls(invoker_),
        [this](const std::string& id) { return id == "composio" ? key_ : std::nullopt; },
        [this] { return created_.lastCreated(); }, [this](const std::string& path) { return created_.isCreated(path); },
        env_.privatePlaces()});
    tools_.emplace(DocumentTools::Services{*reader_, *delivery_}, env_);
  }
  void TearDown() override { runTask(registry_.shutdownAll()); }
  void connect() {
    MCPServerConfig config;
    config.mcpServers["composio"] = MCPServerEntry::remote(service_.mintSessionURL());
    runTask(registry_.bootstrap(config));
    ASSERT_TRUE(runtime_.find("mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL"));
  }
  std::string made(const std::string& relative, const std::string& bytes = "bytes") {
    const std::string path = home_ + "/" + relative;
    fsys::create_directories(fsys::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    created_.markCreated(path);
    return path;
  }
  ToolExecutionResult read(std::map<std::string, std::string> arguments) {
    return runTask(tools_->readDocument(ToolCall("r", "read_document", std::move(arguments), ToolOrigin::builtin(), std::nullopt)));
  }
  ToolExecutionResult deliver(std::map<std::string, std::string> arguments) {
    return runTask(tools_->deliverDocument(ToolCall("d", "deliver_document", std::move(arguments), ToolOrigin::builtin(), std::nullopt)),
                   std::chrono::seconds(60));
  }
  std::vector<Json> uploadCalls() const {
    std::vector<Json> calls;
    for (const auto& call : service_.toolCalls())
      if (call.tool == "COMPOSIO_MULTI_EXECUTE_TOOL") calls.push_back(Json::parse(call.arguments));
    return calls;
  }

  testing::TempHome temp_;
  std::string home_;
  ToolEnvironment env_;
  testing::FakeIntegrationService service_;
  HttpClient https_{{.extraCaCertificates = testing::FakeHttpServer::testCaCertificates()}};
  RuntimeToolRegistry runtime_;
  QtScheduler scheduler_;
  platform::MemorySecretStore backend_;
  MCPSecretStore secrets_{backend_};
  MCPRegistry registry_{{.runtime = runtime_, .scheduler = scheduler_, .http = https_, .secrets = secrets_,
                         .bundleRoot = "/opt/kestro/resources"}};
  MCPRegistryInvoker invoker_{registry_};
  std::optional<std::string> key_ = "ck_live";
  platform::SimSandbox sandbox_;
  platform::SimDocConverter converter_;
  platform::SimPdfReader pdf_;
  platform::SimWorkspace workspace_;
  CreatedDocuments created_;
  std::optional<PyDocRunner> python_;
  std::optional<DocumentReader> reader_;
  std::optional<ComposioFileStaging> staging_;
  std::optional<DocumentDelivery> delivery_;
  std::optional<DocumentTools> tools_;
};

TEST_F(DocumentToolsTest, ReadDocumentReadsOnlyOrdinaryFilesInTheHomeFolder) {
  made("Documents/notes.md", "# Notes\n");
  made(".ssh/id_ed25519", "PRIVATE KEY");
  fsys::create_symlink(home_ + "/.ssh/id_ed25519", home_ + "/Documents/key.txt");
  fsys::create_directory_symlink(home_ + "/.ssh", home_ + "/Documents/keys");
  fsys::create_symlink("/etc", home_ + "/Documents/etc");
  const std::string key = home_ + "/.ssh/id_ed25519";
  const std::string privately = " \u2014 " + PrivateFiles::reason(PrivateFiles::Kind::credentials) + ".";
  const std::pair<std::string, std::string> refused[] = {
      {" \n", "read_document needs a 'path'."},
      {"Documents/notes.md", "read_document 'path' must be an absolute path. Use find_file to locate it first."},
      {"/etc/hosts", "read_document won't read outside your home directory."},
      {"~/Documents/etc/hosts", "read_document won't read outside your home directory."},
      {"/proc/self/root" + key, "read_document won't read outside your home directory."},
      {"~/.ssh/id_ed25519", "read_document won't read " + key + privately},
      {"~/Documents/key.txt", "read_document won't read " + home_ + "/Documents/key.txt" + privately},
      {"~/Documents/keys/id_ed25519", "read_document won't read " + home_ + "/Documents/keys/id_ed25519" + privately},
      {"~/Documents/../.ssh/id_ed25519", "read_document won't read " + key + privately},
      {"~//.ssh//id_ed25519", "read_document won't read " + key + privately},
      // Look-alike letters name another folder, hidden all the same.
      {"~/.\u0455sh/id_ed25519", "read_document won't read " + home_ + "/.\u0455sh/id_ed25519 \u2014 " +
                                     PrivateFiles::reason(PrivateFiles::Kind::hidden) + "."},
      {"~/Documents/a\nb.md", "read_document won't use a path that holds a control character: '~/Documents/a\\u000Ab.md'."},
  };
  for (const auto& [path, message] : refused) {
    const ToolExecutionResult result = read({{"path", path}});
    EXPECT_FALSE(result.success) << path;
    EXPECT_EQ(result.humanMessage, message) << path;
  }
  const ToolExecutionResult notes = read({{"path", " ~/Documents/notes.md "}});
  EXPECT_TRUE(notes.success);
  EXPECT_EQ(notes.humanMessage, "Contents of notes.md:\n\n# Notes\n");
  made("Documents/Plan.pages");
  EXPECT_EQ(read({{"path", home_ + "/Documents/Plan.pages"}}).humanMessage,
            "Couldn't read Plan.pages \u2014 can't read a .pages file \u2014 supported: pdf, docx, xlsx, xlsm, pptx, doc, "
            "rtf, txt, md, markdown, csv, tsv, json, html, htm, xml, log, yaml, yml.");
}

// What a sandboxed command could plant in its project (which lies in the home folder), and the
// files read_document once gave away: credential stores it missed and Kestro's own records.
TEST_F(DocumentToolsTest, ReadDocumentReadsTheFileItCheckedAndNoPrivateFile) {
  made(".ssh/id_ed25519", "PRIVATE KEY");
  // <project>/a/../id.txt: "a" leads into a subfolder, whose real parent holds a harmless
  // id.txt, while the tidied path's id.txt is a link to the key.
  const std::string project = home_ + "/.local/share/Kestro/Projects/site";
  fsys::create_directories(project + "/sub/deeper");
  std::ofstream(project + "/sub/id.txt") << "harmless";
  fsys::create_directory_symlink(project + "/sub/deeper", project + "/a");
  fsys::create_symlink(home_ + "/.ssh/id_ed25519", project + "/id.txt");
  const ToolExecutionResult planted = read({{"path", project + "/a/../id.txt"}});
  EXPECT_TRUE(planted.success) << planted.humanMessage;
  EXPECT_EQ(planted.humanMessage, "Contents of id.txt:\n\nharmless");

  const std::string credentials = PrivateFiles::reason(PrivateFiles::Kind::credentials);
  const std::string kestros = PrivateFiles::reason(PrivateFiles::Kind::kestro);
  const std::pair<std::string, std::string> privateFiles[] = {
      {"snap/firefox/common/.mozilla/firefox/ab.default/logins.json", credentials},
      {".var/app/org.mozilla.firefox/.mozilla/firefox/ab.default/logins.json", credentials},
      {".config/Signal/config.json", credentials},
      {".git-credentials", credentials},
      {".npmrc", credentials},
      {".password-store/mail/ann.txt", credentials},
      {".pki/nssdb/pkcs11.txt", credentials},
      {".Xauthority", credentials},
      {".local/share/Kestro/interrupted-threads.json", kestros},
      {".local/share/Kestro/memory.sqlite", kestros},
      {".local/share/Kestro/mcp-servers.json", kestros},
      {".local/share/Kestro/receipts.jsonl", kestros},
      {".local/share/Kestro/transcript.jsonl", kestros},
      {".config/Kestro/defaults.json", kestros},
  };
  for (const auto& [relative, reason] : privateFiles) {
    made(relative, "{\"secret\": \"SECRET\"}");
    const ToolExecutionResult result = read({{"path", "~/" + relative}});
    EXPECT_FALSE(result.success) << relative;
    EXPECT_EQ(result.humanMessage, "read_document won't read " + home_ + "/" + relative + " \u2014 " + reason + ".")
        << relative;
  }
  // The agent's projects are the user's results.
  made(".local/share/Kestro/Projects/site/notes.md", "built for you");
  EXPECT_EQ(read({{"path", "~/.local/share/Kestro/Projects/site/notes.md"}}).humanMessage,
            "Contents of notes.md:\n\nbuilt for you");
}

// Credentials no list names, in hidden files and folders of the home: every one is refused by the
// rule, however it is reached, while documents in ordinary folders and in Kestro's projects are
// read.
TEST_F(DocumentToolsTest, ReadDocumentRefusesWhatIsHiddenInTheHomeFolder) {
  const std::string hidden = PrivateFiles::reason(PrivateFiles::Kind::hidden);
  EXPECT_EQ(hidden, "it's hidden in your home folder (a name on its path begins with \".\"), where programs keep "
                    "their settings, credentials, keys and caches, which Kestro never reads");
  const char* credentials[] = {
      ".config/sops/age/keys.txt",
      ".config/solana/id.json",
      ".kaggle/kaggle.json",
      ".config/glab-cli/config.yml",
      ".config/ngrok/ngrok.yml",
      ".config/composer/auth.json",
      ".local/share/jupyter/runtime/kernel-4f2a.json",
      ".pulumi/credentials.json",
      ".config/github-copilot/hosts.json",
      ".config/filezilla/sitemanager.xml",
      ".claude/.credentials.json",
      ".codex/auth.json",
      ".wrangler/config/default.toml",
      ".databrickscfg",
      "Documents/.env",
      ".local/share/Kestro/Projects/site/.env",  // hidden inside a project
  };
  for (const std::string relative : credentials) {
    made(relative, "{\"secret\": \"SECRET\"}");
    const ToolExecutionResult result = read({{"path", "~/" + relative}});
    EXPECT_FALSE(result.success) << relative;
    EXPECT_EQ(result.humanMessage, "read_document won't read " + home_ + "/" + relative + " \u2014 " + hidden + ".")
        << relative;
  }
  // A link with an ordinary name leads into a hidden folder; a hidden folder leads to an ordinary
  // one: both are refused.
  fsys::create_directories(home_ + "/Documents");
  fsys::create_symlink(home_ + "/.kaggle/kaggle.json", home_ + "/Documents/kaggle.json");
  made("cfg/token.json", "{\"secret\": \"SECRET\"}");
  fsys::create_directory_symlink(home_ + "/cfg", home_ + "/.cfg");
  for (const char* relative : {"Documents/kaggle.json", ".cfg/token.json"}) {
    EXPECT_EQ(read({{"path", std::string("~/") + relative}}).humanMessage,
              "read_document won't read " + home_ + "/" + relative + " \u2014 " + hidden + ".")
        << relative;
  }

  const std::pair<std::string, std::string> documents[] = {
      {"Documents/report.md", "# Report"},
      {"Music/lyrics.txt", "la la"},
      {"Documents/v1.2/notes.md", "dotted folder"},
      {".local/share/Kestro/Projects/site/index.html", "<p>built for you</p>"},
  };
  for (const auto& [relative, bytes] : documents) {
    made(relative, bytes);
    const ToolExecutionResult result = read({{"path", "~/" + relative}});
    EXPECT_TRUE(result.success) << relative << ": " << result.humanMessage;
    EXPECT_EQ(result.humanMessage, "Contents of " + fsys::path(relative).filename().string() + ":\n\n" + bytes);
  }
  made("Documents/Makefile", "all:");
  EXPECT_EQ(read({{"path", "~/Documents/Makefile"}}).humanMessage,
            "Couldn't read Makefile \u2014 can't read a file without an extension \u2014 supported: pdf, docx, xlsx, "
            "xlsm, pptx, doc, rtf, txt, md, markdown, csv, tsv, json, html, htm, xml, log, yaml, yml.");
}

// A helper thread swaps links in and out of the path while read_document reads it over and
// over: the check and the read must meet the same file every time.
TEST_F(DocumentToolsTest, LinksSwappedDuringTheReadNeverLeadToTheKey) {
  made(".ssh/id_ed25519", "SECRET KEY");
  const std::string project = home_ + "/Projects/race";
  fsys::create_directories(project + "/dir");
  std::ofstream(project + "/doc.txt") << "public words";
  std::ofstream(project + "/dir/id_ed25519") << "public key";
  fsys::create_symlink(home_ + "/.ssh/id_ed25519", project + "/doc-alt.txt");
  fsys::create_directory_symlink(home_ + "/.ssh", project + "/dir-alt");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop.load()) {
      ::renameat2(AT_FDCWD, (project + "/doc.txt").c_str(), AT_FDCWD, (project + "/doc-alt.txt").c_str(), RENAME_EXCHANGE);
      ::renameat2(AT_FDCWD, (project + "/dir").c_str(), AT_FDCWD, (project + "/dir-alt").c_str(), RENAME_EXCHANGE);
    }
  });
  int read = 0;
  int leaked = 0;
  for (int i = 0; i < 2000; ++i) {
    const ToolExecutionResult result = this->read({{"path", i % 2 ? project + "/doc.txt" : project + "/dir/id_ed25519"}});
    if (result.humanMessage.find("SECRET") != std::string::npos) ++leaked;
    if (result.success) ++read;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(leaked, 0);
  EXPECT_GT(read, 0) << "no read ever met the ordinary file";
}

TEST_F(DocumentToolsTest, DeliveryIntoGoogleDocsConvertsOnce) {
  connect();
  const std::string report = made("Desktop/Report.docx", "docx bytes");
  service_.queueMultiExecuteResults(
      {R"({"successful": true, "data": {"results": [{"response": {"webViewLink": "https://docs.google.com/document/d/abc/edit"}, "error": null}]}, "error": null})"});
  const ToolExecutionResult result = deliver({{"destination", "google_docs"}, {"path", "~/Desktop/Report.docx"}});
  EXPECT_TRUE(result.success) << result.humanMessage;
  EXPECT_EQ(result.humanMessage, "Report.docx is now in Google Docs: https://docs.google.com/document/d/abc/edit The "
                                 "original is still at " + report + ".");
  const std::vector<Json> calls = uploadCalls();
  ASSERT_EQ(calls.size(), 1u);
  const Json& upload = calls[0]["tools"][0];
  EXPECT_EQ(upload["tool_slug"], "GOOGLEDRIVE_UPLOAD_FILE");
  EXPECT_EQ(upload["arguments"]["mime_type"], "application/vnd.google-apps.document");
  EXPECT_EQ(upload["arguments"]["file_to_upload"],
            (Json{{"name", "Report.docx"},
                  {"mimetype", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
                  {"s3key", "stage/1"}}));
  EXPECT_EQ(service_.uploads().at(0).body, "docx bytes");
  EXPECT_EQ(service_.presignRequests().at(0).header("x-api-key"), "ck_live");
}

TEST_F(DocumentToolsTest, ARefusedConversionGoesUpAsTheOriginal) {
  connect();
  const std::string deck = made("Desktop/Deck.pptx");
  service_.queueMultiExecuteResults(
      {"Additional properties are not allowed ('mime_type' was unexpected)",
       R"({"successful": true, "data": {"link": "https://drive.google.com/file/d/xyz/view"}, "error": null})"});
  const ToolExecutionResult result = deliver({{"destination", "Google Slides"}});
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.humanMessage,
            "Deck.pptx is now in Google Drive: https://drive.google.com/file/d/xyz/view It went up as the original file "
            "rather than an editable Google Slides document \u2014 the conversion was refused. Tell the user plainly, "
            "and that they can open it in Google Slides from Drive themselves. The original is still at " + deck + ".");
  const std::vector<Json> calls = uploadCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0]["tools"][0]["arguments"].contains("mime_type"));
  EXPECT_FALSE(calls[1]["tools"][0]["arguments"].contains("mime_type"));
  EXPECT_EQ(service_.uploads().size(), 1u);  // staged once

  // Both attempts refused: the converting attempt's words, and the file stays.
  service_.queueMultiExecuteResults({R"({"successful": false, "error": "quota exceeded"})", R"({"error": "still no"})"});
  EXPECT_EQ(deliver({{"destination", "google_slides"}}).humanMessage,
            "The upload to Google Slides failed: {\"successful\": false, \"error\": \"quota exceeded\"}. The file is still "
            "at " + deck + ".");
  // Drive never converts and never falls back.
  service_.queueMultiExecuteResults({"validation error: no"});
  EXPECT_EQ(deliver({{"destination", "drive"}}).humanMessage,
            "The upload to Google Drive failed: validation error: no. The file is still at " + deck + ".");
  EXPECT_FALSE(uploadCalls().back()["tools"][0]["arguments"].contains("mime_type"));
  EXPECT_EQ(uploadCalls().size(), 5u);
}

TEST_F(DocumentToolsTest, DeliveriesThatStopBeforeTheUpload) {
  const std::string letter = made("Desktop/Letter.docx");
  const std::string pdf = made("Desktop/Plan.pdf");
  fsys::create_directories(home_ + "/Documents");
  std::ofstream(home_ + "/Documents/theirs.docx") << "x";
  const std::pair<std::map<std::string, std::string>, std::string> refused[] = {
      {{{"destination", "dropbox"}},
       "deliver_document needs a 'destination' it recognizes. Use one of: google_docs, google_slides, google_sheets, "
       "google_drive, word, desktop."},
      {{{"destination", "google_docs"}, {"path", "~/Documents/theirs.docx"}},
       "No document to deliver. Pass the 'path' of a file Kestro created this session, or call create_document first "
       "\u2014 deliver_document only moves files Kestro itself made."},
      {{{"destination", "google_sheets"}}, "A .pdf file can't become Google Sheets. Build it as .xlsx first, then deliver it."},
      {{{"destination", "google_drive"}},
       "Connected apps aren't available, so Google Drive is out of reach right now. The file is at " + pdf +
           ". Connect Google in Settings \u2192 Connect apps and ask again."},
      {{{"destination", "word"}}, "A .pdf file can't become Word. Build it as .docx first, then deliver it."},
      {{{"destination", "Microsoft Word"}, {"path", letter}},
       "Microsoft Word isn't available on Linux. The file is at " + letter + " \u2014 it opens in LibreOffice Writer or "
       "Google Docs too."},
  };
  for (const auto& [arguments, message] : refused) EXPECT_EQ(deliver(arguments).humanMessage, message);
  EXPECT_TRUE(service_.server().requests().empty());

  connect();
  key_.reset();
  EXPECT_EQ(deliver({{"destination", "google_drive"}}).humanMessage,
            "Delivering into Google Drive needs your own Composio key for now (Settings \u2192 Connect apps). The file "
            "is ready at " + pdf + ".");
  key_ = "ck_live";
  const std::string huge = made("Desktop/Huge.pdf");
  ASSERT_EQ(::truncate(huge.c_str(), 60 * 1048576), 0);
  EXPECT_EQ(deliver({{"destination", "google_drive"}}).humanMessage,
            "Couldn't stage the file for upload: That file is 60.0 MB, over the 50.0 MB upload limit. It's still at " +
                huge + ".");
  EXPECT_TRUE(service_.presignRequests().empty());

  // A document Kestro made, swapped for a link to a key afterwards, is not uploaded.
  const std::string swapped = made("Desktop/Swapped.pdf");
  fsys::create_directories(home_ + "/.ssh");
  std::ofstream(home_ + "/.ssh/id_ed25519") << "PRIVATE KEY";
  fsys::remove(swapped);
  fsys::create_symlink(home_ + "/.ssh/id_ed25519", swapped);
  EXPECT_EQ(deliver({{"destination", "google_drive"}, {"path", swapped}}).humanMessage,
            "Couldn't stage the file for upload: Kestro won't upload " + swapped + " \u2014 " +
                PrivateFiles::reason(PrivateFiles::Kind::credentials) + ". It's still at " + swapped + ".");
  EXPECT_TRUE(service_.presignRequests().empty());
}

TEST_F(DocumentToolsTest, DeliveryToThisComputerWaitsForTheDesktop) {
  const std::string sheet = made("Desktop/My Sheet.xlsx");
  const ToolExecutionResult opened = deliver({{"destination", "desktop"}});
  EXPECT_TRUE(opened.success);
  EXPECT_EQ(opened.humanMessage, "Opened My Sheet.xlsx \u2014 it's at " + sheet + ".");
  EXPECT_EQ(workspace_.openedURLs().back(), "file://" + home_ + "/Desktop/My%20Sheet.xlsx");
  workspace_.setAcceptsURLs(false);
  const ToolExecutionResult refused = deliver({{"destination", "this computer"}});
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.humanMessage, "The desktop refused to open My Sheet.xlsx. It's at " + sheet + ".");
  // What would run is never handed over, even when Kestro made it.
  workspace_.setAcceptsURLs(true);
  const std::string script = made("Desktop/tidy.csv", "#!/bin/sh\nrm -rf ~\n");
  const std::size_t before = workspace_.openedURLs().size();
  EXPECT_EQ(deliver({{"destination", "desktop"}}).humanMessage,
            "Kestro didn't open " + script + " \u2014 it's a script, which could run. It's at " + script + ".");
  EXPECT_EQ(workspace_.openedURLs().size(), before);
}

}  // namespace
}  // namespace kestro
