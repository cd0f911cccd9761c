#pragma once
// The documents side of the provider's document skills: downloads the files the model made in
// its code container onto the user's Desktop and answers the note that joins the reply text
// ("" when there is nothing to say). The model service calls it only on own-key calls with the
// skills on, and only when the reply names produced files.

#include <QCoro/QCoroTask>

#include <string>
#include <vector>

#include "core/llm/cloud_document_skills.h"

namespace kestro {

class CloudDocumentFiles {
 public:
  virtual ~CloudDocumentFiles() = default;
  virtual QCoro::Task<std::string> saveAndDescribe(std::vector<CloudDocumentSkills::ProducedFile> files,
                                                   std::string apiKey, std::string baseURL) = 0;
};

}  // namespace kestro
