#pragma once
// Stages a local file on the tool-integration service (Composio) so that its cloud tools (the
// Google Drive upload) can pick it up: asks the service's file-upload endpoint for a presigned
// upload address, PUTs the bytes there, and answers the storage key. Plain HTTPS with the user's
// own service key; the upload itself carries no key (the address authorises itself).

#include <QCoro/QCoroTask>

#include <cstdint>
#include <string>
#include <variant>

#include "core/tools/private_files.h"

namespace kestro {

class HttpClient;

struct ComposioStagedFile {
  std::string name;      // the file name with its extension, as sent
  std::string mimeType;  // sent in the presign request and with the upload
  std::string key;       // where the service's tools find the file
  friend bool operator==(const ComposioStagedFile&, const ComposioStagedFile&) = default;
};

struct ComposioFileStagingError {
  enum class Kind { fileUnreadable, privateFile, fileTooLarge, badStatus, uploadFailed, malformedResponse, transport };
  Kind kind = Kind::malformedResponse;
  std::string path;            // fileUnreadable, privateFile
  PrivateFiles::Kind privacy = PrivateFiles::Kind::credentials;  // privateFile
  std::uint64_t bytes = 0;     // fileTooLarge
  std::uint64_t limit = 0;     // fileTooLarge
  int status = 0;              // badStatus, uploadFailed
  std::string body;            // badStatus: the reply, secrets masked
  std::string transportError;  // transport: the HTTP client's sentence

  static ComposioFileStagingError fileUnreadable(std::string path) {
    ComposioFileStagingError e;
    e.kind = Kind::fileUnreadable;
    e.path = std::move(path);
    return e;
  }
  static ComposioFileStagingError privateFile(std::string path, PrivateFiles::Kind privacy) {
    ComposioFileStagingError e;
    e.kind = Kind::privateFile;
    e.path = std::move(path);
    e.privacy = privacy;
    return e;
  }
  static ComposioFileStagingError fileTooLarge(std::uint64_t bytes, std::uint64_t limit) {
    ComposioFileStagingError e;
    e.kind = Kind::fileTooLarge;
    e.bytes = bytes;
    e.limit = limit;
    return e;
  }
  static ComposioFileStagingError badStatus(int status, std::string body) {
    ComposioFileStagingError e;
    e.kind = Kind::badStatus;
    e.status = status;
    e.body = std::move(body);
    return e;
  }
  static ComposioFileStagingError uploadFailed(int status) {
    ComposioFileStagingError e;
    e.kind = Kind::uploadFailed;
    e.status = status;
    return e;
  }
  static ComposioFileStagingError malformedResponse() { return {}; }
  static ComposioFileStagingError transport(std::string sentence) {
    ComposioFileStagingError e;
    e.kind = Kind::transport;
    e.transportError = std::move(sentence);
    return e;
  }

  // "Couldn't read the file at …", "That file is 60.0 MB, over the 50.0 MB upload limit.", …
  std::string description() const;
  friend bool operator==(const ComposioFileStagingError&, const ComposioFileStagingError&) = default;
};

class ComposioFileStaging {
 public:
  static constexpr std::uint64_t uploadLimitBytes = 52428800;  // 50 MiB; a file of exactly this size goes
  static constexpr std::string_view presignPath = "/api/v3/files/upload/request";

  // `apiBaseURL`: the service's API origin (ComposioBuildValues::apiBaseURL). A private file
  // (PrivateFiles, judged with `places`) is never uploaded, and the file uploaded is the one
  // judged: its real location, opened without following links.
  ComposioFileStaging(HttpClient& http, std::string apiBaseURL,
                      PrivateFiles::Places places = PrivateFiles::thisProcess());

  QCoro::Task<std::variant<ComposioStagedFile, ComposioFileStagingError>> stage(std::string filePath,
                                                                                 std::string toolSlug,
                                                                                 std::string toolkitSlug,
                                                                                 std::string apiKey);

 private:
  HttpClient& http_;
  std::string presignEndpoint_;
  PrivateFiles::Places places_;
};

}  // namespace kestro
