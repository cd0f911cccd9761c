/*
 * Fetches each produced file over HTTP into an unnamed file in the Desktop folder, then gives it a
 * free name there and counts it as saved or failed. saveAndDescribe runs saveAllToDesktop and
 * hands its Harvest to replyNote for the text. Failures travel as values: an empty OpenFile from
 * downloadInto becomes a name in `failed`, and the batch goes on. A place is picked only once its
 * download is complete, so the search for a free name sees the files saved earlier in the same
 * batch.
 */
#include "app/documents/cloud_document_saver.h"

#include <QUuid>

#include <sys/stat.h>

#include "app/net/http_client.h"
#include "core/fs/atomic_file.h"
#include "core/llm/llm_url_builder.h"
#include "core/text/text.h"

namespace kestro {

namespace {

// How long one document's download may take in all: up to its bound (100 MiB) over a slow line.
constexpr std::chrono::minutes kDownloadDeadline{5};

// lstat does not follow links, so a link whose target is gone still counts as taken. A failure of
// lstat for another reason also reads as nothing there.
bool somethingAt(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The answer's body, written as it arrives to a file with no name in `folder` (made when
// missing); empty when the answer is not a whole 2xx body or cannot be written.
QCoro::Task<fs::OpenFile> downloadInto(HttpClient& http, HttpRequest request, std::filesystem::path folder) {
  std::unique_ptr<HttpStream> stream = http.open(std::move(request));
  if (!co_await stream->head()) co_return fs::OpenFile();
  const int status = stream->response().status;
  // Judged before the folder is made, so a refused download creates nothing on the disk.
  if (status < 200 || status > 299) co_return fs::OpenFile();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) co_return fs::OpenFile();
  fs::OpenFile file = fs::openUnnamedFile(folder);
  if (!file) co_return fs::OpenFile();
  while (std::optional<std::string> chunk = co_await stream->next()) {
    if (!fs::writeAllTo(file.get(), *chunk)) co_return fs::OpenFile();
  }
  // The end of the loop says only that no more chunks come; the response tells whether the body is
  // whole or was ended early, by the byte bound for instance.
  if (!stream->response().ok()) co_return fs::OpenFile();
  co_return file;
}

}  // namespace

std::string CloudDocumentSaver::safeName(const CloudDocumentSkills::ProducedFile& file) {
  std::string name = text::trimmed(file.name.value_or(""));
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  name = text::replaceAll(name, "/", "-");
  // "." and ".." would name a folder when joined to the Desktop, so they fall to the id like an
  // empty name. "/" ends there too: the loop keeps its one slash, and the cut after that slash
  // leaves nothing.
  if (!name.empty() && name != "." && name != "..") return text::prefix(name, 120);
  return "kestro-document-" + text::suffix(file.id, 8);
}

std::filesystem::path CloudDocumentSaver::uniquePath(const std::filesystem::path& folder, const std::string& preferredName) {
  const std::filesystem::path first = folder / preferredName;
  if (!somethingAt(first)) return first;
  const std::filesystem::path name(preferredName);
  // Only the last dot splits the name: "a.tar.gz" is next tried as "a.tar-2.gz". A name that only
  // starts with a dot is all stem, so ".env" becomes ".env-2".
  const std::string stem = name.stem().string();
  const std::string extension = name.extension().string();  // with its dot, or empty
  for (int n = 2; n <= 99; ++n) {
    const std::filesystem::path candidate = folder / (stem + "-" + std::to_string(n) + extension);
    if (!somethingAt(candidate)) return candidate;
  }
  return folder / (stem + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toStdString() + extension);
}

std::string CloudDocumentSaver::replyNote(const Harvest& harvest) {
  std::vector<std::string> lines;
  for (const std::string& path : harvest.saved)
    lines.push_back(std::string(savedNotePrefix) + std::filesystem::path(path).filename().string());
  if (!harvest.failed.empty())
    lines.push_back("Couldn't download " + text::join(harvest.failed, ", ") +
                    " from Anthropic \u2014 ask me to rebuild it and I'll make it here instead.");
  return text::join(lines, "\n");
}

// The parameters are taken by value so that the coroutine keeps its own copies while it is
// suspended. The saver and its HttpClient are only referred to and must outlive the task.
QCoro::Task<CloudDocumentSaver::Harvest> CloudDocumentSaver::saveAllToDesktop(
    std::vector<CloudDocumentSkills::ProducedFile> files, std::string apiKey, std::string baseURL) {
  Harvest harvest;
  if (files.empty()) co_return harvest;
  const std::filesystem::path desktop = services_.desktopFolder();
  for (const CloudDocumentSkills::ProducedFile& file : files) {
    const std::string name = safeName(file);
    const std::optional<std::string> address = LLMURLBuilder::anthropicFileContentURL(baseURL, file.id);
    if (!address) {
      harvest.failed.push_back(name);
      continue;
    }
    HttpRequest request;
    request.url = QUrl(QString::fromStdString(*address));
    request.headers = {{"x-api-key", apiKey}, {"anthropic-version", "2023-06-01"}};
    request.credentialHeaders = {"x-api-key"};
    request.timeout = std::chrono::seconds(60);
    request.deadline = kDownloadDeadline;
    request.maxBodyBytes = kDocumentMaxBytes;
    const fs::OpenFile downloaded = co_await downloadInto(services_.http, std::move(request), desktop);
    if (!downloaded) {
      harvest.failed.push_back(name);
      continue;
    }
    // Written beside its place and moved in only when nothing is there.
    const std::filesystem::path destination = uniquePath(desktop, name);
    // A true result is the error here, not the success.
    if (fs::copyToNewFile(downloaded.get(), destination, fs::FileMode::Default)) {
      harvest.failed.push_back(name);
      continue;
    }
    // The callback may be left unset; calling an empty std::function would throw. It gets the path
    // finally used, and only after the copy succeeded.
    if (services_.markCreated) services_.markCreated(destination.string());
    harvest.saved.push_back(destination.string());
  }
  co_return harvest;
}

QCoro::Task<std::string> CloudDocumentSaver::saveAndDescribe(std::vector<CloudDocumentSkills::ProducedFile> files,
                                                             std::string apiKey, std::string baseURL) {
  const Harvest harvest = co_await saveAllToDesktop(std::move(files), std::move(apiKey), std::move(baseURL));
  co_return replyNote(harvest);
}

}  // namespace kestro
