/*
 * Uploads a local file in two requests: a POST that announces its name, type and MD5 and yields an
 * address and a key, then a PUT of the bytes to that address. stage() first resolves the path,
 * judges its privacy and reads it, so a file refused at any of these steps causes no network
 * traffic. Each step that fails ends the coroutine with an error value of its own kind, which
 * description() later turns into a sentence. The storage key is handed out only after the PUT was
 * accepted.
 */
#include "app/documents/composio_file_staging.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "app/net/http_client.h"
#include "core/documents/document_destination.h"
#include "core/fs/open_without_links.h"
#include "core/fs/store_file.h"
#include "core/json/json.h"
#include "core/text/text.h"
#include "core/tools/path_safety.h"

namespace kestro {

namespace {

// How long the upload's address and the upload itself may take in all.
constexpr std::chrono::seconds kPresignDeadline{60};
constexpr std::chrono::minutes kUploadDeadline{5};

using Json = nlohmann::json;

std::string megabytes(std::uint64_t bytes) { return text::fixedDecimals(static_cast<double>(bytes) / 1048576.0, 1); }

struct Presign {
  std::string key;
  QUrl upload;
  bool azure = false;
};

// Gives nothing unless there is a non-empty string key and a full address, so the caller needs
// just one malformedResponse for all such answers.
std::optional<Presign> parsePresignResponse(std::string_view body) {
  const std::optional<Json> object = json::parseObject(body);
  if (!object) return std::nullopt;
  const auto key = object->find("key");
  if (key == object->end() || !key->is_string() || key->get<std::string>().empty()) return std::nullopt;
  std::optional<std::string> address;
  // Either spelling is accepted. The first that holds a string wins; a null under the first name
  // still lets the second be tried.
  for (const char* name : {"new_presigned_url", "newPresignedUrl"}) {
    const auto it = object->find(name);
    if (it != object->end() && it->is_string()) {
      address = it->get<std::string>();
      break;
    }
  }
  if (!address) return std::nullopt;
  const QUrl url(QString::fromStdString(*address), QUrl::StrictMode);
  // A relative reference such as "/upload" counts as a valid QUrl, hence the separate checks for
  // scheme and host.
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
  bool azure = false;
  // Metadata is optional: when it is missing or of another type, the upload goes on as a plain
  // PUT.
  if (const auto metadata = object->find("metadata"); metadata != object->end() && metadata->is_object()) {
    const auto backend = metadata->find("storage_backend");
    azure = backend != metadata->end() && backend->is_string() && backend->get<std::string>() == "azure_blob_storage";
  }
  return Presign{key->get<std::string>(), url, azure};
}

}  // namespace

std::string ComposioFileStagingError::description() const {
  switch (kind) {
    case Kind::fileUnreadable: return "Couldn't read the file at " + path + ".";
    case Kind::privateFile: return "Kestro won't upload " + path + " \u2014 " + PrivateFiles::reason(privacy) + ".";
    case Kind::fileTooLarge:
      return "That file is " + megabytes(bytes) + " MB, over the " + megabytes(limit) + " MB upload limit.";
    case Kind::badStatus: {
      // The ellipsis marks a real cut: a body of 300 characters is shown whole, one of 301 is
      // shortened.
      const std::string shown = text::characterCount(body) > 300 ? text::prefix(body, 300) + "\u2026" : body;
      return "Composio returned HTTP " + std::to_string(status) + " when staging the file: " + shown;
    }
    case Kind::uploadFailed: return "Uploading the file's bytes failed with HTTP " + std::to_string(status) + ".";
    case Kind::malformedResponse: return "Composio's staging response didn't include an upload URL.";
    case Kind::transport: return transportError;
  }
  return {};
}

ComposioFileStaging::ComposioFileStaging(HttpClient& http, std::string apiBaseURL, PrivateFiles::Places places)
    : http_(http), presignEndpoint_(std::move(apiBaseURL)), places_(std::move(places)) {
  while (presignEndpoint_.size() > 1 && presignEndpoint_.back() == '/') presignEndpoint_.pop_back();
  presignEndpoint_ += presignPath;
}

// Errors quote `filePath` as the caller gave it, not the resolved location. The object, its
// HttpClient included, must outlive the task, as the coroutine reaches them by reference.
QCoro::Task<std::variant<ComposioStagedFile, ComposioFileStagingError>> ComposioFileStaging::stage(
    std::string filePath, std::string toolSlug, std::string toolkitSlug, std::string apiKey) {
  using Error = ComposioFileStagingError;
  // Judged at its real location, then read from there without following a link.
  const std::optional<std::string> real = PathSafety::resolvedPath(filePath, places_.home);
  if (!real) co_return Error::fileUnreadable(filePath);
  // Both the real location and the path as given are passed, so a link is judged by where it leads
  // and also by where it lies. This must stay ahead of the read.
  if (const std::optional<PrivateFiles::Kind> privacy = PrivateFiles::classify(*real, places_, filePath))
    co_return Error::privateFile(filePath, *privacy);
  const fs::OpenFile opened = fs::openWithoutLinks(*real);
  if (!opened) co_return Error::fileUnreadable(filePath);
  fs::FileRead file = fs::readOpenFile(opened.get(), uploadLimitBytes);
  // Has its own branch before the general failure because it reports the size found. The limit
  // itself still passes: 52428800 bytes are read, one more is too large.
  if (file.status == fs::ReadStatus::tooLarge)
    co_return Error::fileTooLarge(file.size, uploadLimitBytes);
  if (file.status != fs::ReadStatus::ok) co_return Error::fileUnreadable(filePath);

  // Name and type come from the path as given, so a file reached through a link is uploaded under
  // the link's name.
  const std::filesystem::path path(filePath);
  const std::string name = path.filename().string();
  // The check for an extension guards substr(1), which throws on an empty string; it drops the
  // dot, so "a.txt" gives "txt".
  const std::string extension = path.has_extension() ? path.extension().string().substr(1) : std::string();
  const std::string mimeType(DocumentMimeType::forExtension(extension));
  // Taken over the very bytes that are sent below, so it has to come before they are moved into
  // the upload.
  const std::string md5 =
      QCryptographicHash::hash(QByteArrayView(file.bytes.data(), static_cast<qsizetype>(file.bytes.size())),
                               QCryptographicHash::Md5)
          .toHex()
          .toStdString();
  const Json body{{"toolkit_slug", toolkitSlug}, {"tool_slug", toolSlug}, {"filename", name}, {"mimetype", mimeType},
                  {"md5", md5}};

  HttpRequest presign;
  presign.url = QUrl(QString::fromStdString(presignEndpoint_));
  presign.method = "POST";
  presign.headers = {{"Content-Type", "application/json"}, {"x-api-key", apiKey}};
  presign.credentialHeaders = {"x-api-key"};
  presign.body = json::canonical(body);
  presign.timeout = std::chrono::seconds(30);
  presign.deadline = kPresignDeadline;
  const HttpResponse answer = co_await http_.send(std::move(presign));
  // ok() speaks of the exchange, not of the status: a 401 that arrived whole passes here and is
  // caught by the next check.
  if (!answer.ok()) co_return Error::transport(answer.error.message);
  // The body ends up in a message, so secrets are masked, and a body that is not valid UTF-8 is
  // replaced by an empty one.
  if (answer.status < 200 || answer.status > 299)
    co_return Error::badStatus(answer.status, answer.masked(text::isValidUtf8(answer.body) ? answer.body : std::string()));
  const std::optional<Presign> parsed = parsePresignResponse(answer.body);
  if (!parsed) co_return Error::malformedResponse();

  HttpRequest upload;
  upload.url = parsed->upload;
  upload.method = "PUT";
  // The type is the one announced in the presign request. The length is read here, while
  // `file.bytes` still holds the content.
  upload.headers = {{"Content-Type", mimeType}, {"Content-Length", std::to_string(file.bytes.size())}};
  // Azure Blob Storage refuses a Put Blob request without this header.
  if (parsed->azure) upload.headers.emplace_back("x-ms-blob-type", "BlockBlob");
  upload.body = std::move(file.bytes);
  upload.timeout = std::chrono::seconds(120);
  upload.deadline = kUploadDeadline;
  const HttpResponse uploaded = co_await http_.send(std::move(upload));
  if (!uploaded.ok()) co_return Error::transport(uploaded.error.message);
  if (uploaded.status < 200 || uploaded.status > 299) co_return Error::uploadFailed(uploaded.status);
  co_return ComposioStagedFile{name, mimeType, parsed->key};
}

}  // namespace kestro
