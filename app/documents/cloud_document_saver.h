#pragma once
// Saves the documents the model built in the provider's code container (its Word, Excel,
// PowerPoint and PDF skills) onto the user's Desktop under safe, unique names, marks each saved
// file as created by the assistant (so it can be delivered and opened like Kestro's own), and
// answers the note that joins the reply ("Saved to your Desktop: …", "Couldn't download …").
// A download goes to the disk as it arrives, never held whole in memory, and may hold at most
// kDocumentMaxBytes; a larger one is not saved.

#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/llm/cloud_document_files.h"

namespace kestro {

class HttpClient;

class CloudDocumentSaver final : public CloudDocumentFiles {
 public:
  struct Services {
    HttpClient& http;
    std::function<std::string()> desktopFolder;
    std::function<void(const std::string& path)> markCreated;
  };

  struct Harvest {
    std::vector<std::string> saved;   // paths, in the order of the batch
    std::vector<std::string> failed;  // safe names
  };

  static constexpr std::string_view savedNotePrefix = "Saved to your Desktop: ";
  // The most a document may hold: a deck or report full of pictures runs to tens of megabytes.
  static constexpr std::size_t kDocumentMaxBytes = std::size_t{100} << 20;

  explicit CloudDocumentSaver(Services services) : services_(std::move(services)) {}

  QCoro::Task<std::string> saveAndDescribe(std::vector<CloudDocumentSkills::ProducedFile> files, std::string apiKey,
                                           std::string baseURL) override;
  // One download after the other; a file that fails is named in `failed` and the rest go on.
  QCoro::Task<Harvest> saveAllToDesktop(std::vector<CloudDocumentSkills::ProducedFile> files, std::string apiKey,
                                        std::string baseURL);

  // The name's last path component (any "/" left made "-"), at most 120 characters; else
  // "kestro-document-" + the id's last 8 characters.
  static std::string safeName(const CloudDocumentSkills::ProducedFile& file);
  // The folder joined with the name when nothing is there; else stem-2 … stem-99; else stem + "-"
  // + 8 characters of a new UUID.
  static std::filesystem::path uniquePath(const std::filesystem::path& folder, const std::string& preferredName);
  // None when nothing was saved or failed.
  static std::string replyNote(const Harvest& harvest);

 private:
  Services services_;
};

}  // namespace kestro
