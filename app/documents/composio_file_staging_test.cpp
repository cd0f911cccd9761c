/*
 * Runs the staging against a fake integration service and a temporary home, and reads the outcome
 * in two ways: from the value returned and from the requests the fake recorded. The fixture's
 * stage() always sends the same tool, toolkit and key, so the tests differ only in the file and in
 * the service's answers. Refusals are compared as whole sentences, which covers description()
 * along the way. Where a file must be refused locally, the test also requires that no request was
 * made at all.
 */
#include "app/documents/composio_file_staging.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/net/http_client.h"
#include "app/testing/event_loop.h"
#include "app/testing/fake_integration_service.h"
#include "app/testing/temp_home.h"

namespace kestro {
namespace {

using testing::FakeResponse;
using testing::runTask;
using Error = ComposioFileStagingError;
using Json = nlohmann::json;

class ComposioFileStagingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
  // The same key that stage() below sends; the service is told of it before each test.
  void SetUp() override { service_.acceptKey("ck_live"); }
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = (home_.path() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Growing an empty file with truncate leaves a hole that reads as zeros, so a file of 60 MiB
  // exists without its bytes being written.
  std::string sparse(const std::string& name, off_t size) {
    const std::string path = file(name, "");
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
  }
  std::variant<ComposioStagedFile, Error> stage(const std::string& path) {
    // A longer wait than usual leaves room for the upload of 50 MiB.
    return runTask(staging_.stage(path, "GOOGLEDRIVE_UPLOAD_FILE", "googledrive", "ck_live"), std::chrono::seconds(60));
  }
  // Makes one string of either outcome, so a success where a failure was expected shows up as
  // "(staged …)" in the comparison.
  static std::string failure(const std::variant<ComposioStagedFile, Error>& result) {
    const Error* error = std::get_if<Error>(&result);
    return error ? error->description() : "(staged " + std::get<ComposioStagedFile>(result).key + ")";
  }

  // The order of these members matters: staging_ is built from the three above it and destroyed
  // before them. Its base address gets an extra "/" so that the trimming in the constructor is
  // exercised.
  testing::TempHome home_;
  testing::FakeIntegrationService service_;
  HttpClient http_{{.extraCaCertificates = testing::FakeHttpServer::testCaCertificates()}};
  // The temporary folder stands for the user's home, with Kestro's folder in it.
  ComposioFileStaging staging_{http_, service_.baseURL() + "/",
                               {home_.path().string(), {(home_.path() / ".local/share/Kestro").string()}, {}, {}}};
};

TEST_F(ComposioFileStagingTest, PresignsThenPutsTheBytes) {
  // The upper-case extension must still find the Word type, while the name is sent with its case
  // unchanged.
  const std::string path = file("Report.DOCX", "docx bytes");
  const auto staged = stage(path);
  ASSERT_TRUE(std::holds_alternative<ComposioStagedFile>(staged)) << failure(staged);
  EXPECT_EQ(std::get<ComposioStagedFile>(staged),
            (ComposioStagedFile{"Report.DOCX", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                                "stage/1"}));
  const auto presign = service_.presignRequests().at(0);
  EXPECT_EQ(presign.header("Content-Type"), "application/json");
  // Compared as parsed JSON, so the order of the fields in the body does not matter.
  EXPECT_EQ(Json::parse(presign.body),
            (Json{{"toolkit_slug", "googledrive"}, {"tool_slug", "GOOGLEDRIVE_UPLOAD_FILE"}, {"filename", "Report.DOCX"},
                  {"mimetype", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
                  {"md5", "5612999ecd8181bab4cbe9102cb50b4d"}}));
  const auto put = service_.uploads().at(0);
  EXPECT_EQ(put.body, "docx bytes");
  EXPECT_EQ(put.header("Content-Type"), "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_EQ(put.header("Content-Length"), "10");
  // The service key belongs to the presign request alone and must not travel to the storage
  // address.
  EXPECT_FALSE(put.hasHeader("x-api-key"));
  EXPECT_FALSE(put.hasHeader("x-ms-blob-type"));

  // Azure storage wants its blob type; an empty file is staged like any other.
  service_.setStorageBackend("azure_blob_storage");
  // The fake keeps the records of the first upload, so this one is found at index 1.
  ASSERT_TRUE(std::holds_alternative<ComposioStagedFile>(stage(file("empty.csv", ""))));
  EXPECT_EQ(Json::parse(service_.presignRequests().at(1).body)["md5"], "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(service_.uploads().at(1).header("x-ms-blob-type"), "BlockBlob");
  EXPECT_EQ(service_.uploads().at(1).header("Content-Type"), "text/csv");
}

TEST_F(ComposioFileStagingTest, TheUploadLimit) {
  // 60 * 1048576 is 62914560 bytes, above the limit of 52428800; divided by 1048576 again it reads
  // "60.0".
  EXPECT_EQ(failure(stage(sparse("huge.pdf", 60 * 1048576))), "That file is 60.0 MB, over the 50.0 MB upload limit.");
  EXPECT_TRUE(service_.server().requests().empty());
  // Exactly at the limit, where a comparison that is off by one would refuse the file.
  const auto exact = stage(sparse("exact.pdf", 52428800));
  ASSERT_TRUE(std::holds_alternative<ComposioStagedFile>(exact)) << failure(exact);
  EXPECT_EQ(service_.uploads().at(0).body.size(), 52428800u);
  EXPECT_EQ(failure(stage((home_.path() / "none.pdf").string())),
            "Couldn't read the file at " + (home_.path() / "none.pdf").string() + ".");
}

// A private file is never uploaded, also behind a link with a document's name, and Kestro's own
// files neither.
TEST_F(ComposioFileStagingTest, PrivateFilesStayHome) {
  std::filesystem::create_directories(home_.path() / ".ssh");
  std::filesystem::create_directories(home_.path() / ".local/share/Kestro");
  file(".ssh/id_ed25519", "PRIVATE KEY");
  // The link has a harmless name and lies in plain sight, so only following it reveals the key.
  // The refusal must still quote the link's path, not its target.
  std::filesystem::create_symlink(home_.path() / ".ssh/id_ed25519", home_.path() / "Report.pdf");
  const std::string memory = file(".local/share/Kestro/memory.sqlite", "rows");
  const std::string linked = (home_.path() / "Report.pdf").string();
  EXPECT_EQ(failure(stage(linked)),
            "Kestro won't upload " + linked + " \u2014 " + PrivateFiles::reason(PrivateFiles::Kind::credentials) + ".");
  EXPECT_EQ(failure(stage(memory)),
            "Kestro won't upload " + memory + " \u2014 " + PrivateFiles::reason(PrivateFiles::Kind::kestro) + ".");
  // Nor anything hidden in the home folder that no list names, also behind a link with a
  // document's name or through a hidden folder that links elsewhere.
  std::filesystem::create_directories(home_.path() / ".config/solana");
  std::filesystem::create_directories(home_.path() / "cfg");
  const std::string wallet = file(".config/solana/id.json", "[1,2,3]");
  std::filesystem::create_symlink(wallet, home_.path() / "Budget.xlsx");
  file("cfg/auth.json", "{}");
  // Here the link is the folder: the real location, "cfg/auth.json", is not hidden at all, so the
  // refusal has to come from the path as given.
  std::filesystem::create_directory_symlink(home_.path() / "cfg", home_.path() / ".cfg");
  for (const std::filesystem::path& hidden : {std::filesystem::path(wallet), home_.path() / "Budget.xlsx",
                                              home_.path() / ".cfg/auth.json"}) {
    EXPECT_EQ(failure(stage(hidden.string())), "Kestro won't upload " + hidden.string() + " \u2014 " +
                                                   PrivateFiles::reason(PrivateFiles::Kind::hidden) + ".");
  }
  // Covers every attempt above: not even the presign request, which would reveal a file's name and
  // MD5, was sent.
  EXPECT_TRUE(service_.server().requests().empty());
}

TEST_F(ComposioFileStagingTest, AnswersThatCannotBeUsed) {
  const std::string path = file("a.txt", "a");
  const std::string upload = service_.baseURL() + "/elsewhere";
  // Two targets for the PUT, one that accepts and one that refuses, so a case chooses the fate of
  // the upload by the address it hands out.
  service_.server().on("PUT", "/elsewhere", FakeResponse::text("", 200));
  service_.server().on("PUT", "/refused", FakeResponse::text("no", 403));
  struct Case {
    FakeResponse presign;
    std::string outcome;
  };
  // The first case succeeds through the other spelling of the address field. An empty key, a
  // missing address and an array in place of an object all end in the same sentence. The fifth
  // passes the presign step and fails only at the PUT with 403. In the last, a body of 1000
  // characters is cut to 300 and the ellipsis.
  const Case cases[] = {
      {FakeResponse::json(Json{{"key", "k1"}, {"newPresignedUrl", upload}}.dump()), "(staged k1)"},
      {FakeResponse::json(Json{{"key", ""}, {"new_presigned_url", upload}}.dump()),
       "Composio's staging response didn't include an upload URL."},
      {FakeResponse::json(Json{{"key", "k"}}.dump()), "Composio's staging response didn't include an upload URL."},
      {FakeResponse::json("[1]"), "Composio's staging response didn't include an upload URL."},
      {FakeResponse::json(Json{{"key", "k"}, {"new_presigned_url", service_.baseURL() + "/refused"}}.dump()),
       "Uploading the file's bytes failed with HTTP 403."},
      {FakeResponse::text(std::string(1000, 'e'), 401),
       "Composio returned HTTP 401 when staging the file: " + std::string(300, 'e') + "\u2026"},
  };
  for (const Case& c : cases) {
    // The prepared answer serves the next presign request only, so it has to be set again before
    // each stage().
    service_.answerNextPresign(c.presign);
    EXPECT_EQ(failure(stage(path)), c.outcome) << c.presign.body;
  }
}

}  // namespace
}  // namespace kestro
