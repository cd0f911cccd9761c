#pragma once
// Sources the live-writing composer may cite, from the web-search service with the user's key:
// at most six, and none when there is no key, the search fails or it has not answered within six
// seconds (the request is then aborted and the piece is written without sources). Never fails.

#include <qcoro/qcorotask.h>

#include <string>
#include <vector>

#include "app/documents/doc_composer.h"

namespace kestro {

class KeychainStore;
class Scheduler;
class WebSearchService;

class DocSourceSearch {
 public:
  DocSourceSearch(WebSearchService& search, KeychainStore& keychain, Scheduler& scheduler);
  QCoro::Task<std::vector<DocComposer::SourceHint>> operator()(std::string brief);

  static constexpr double timeLimitSeconds = 6;
  static constexpr std::size_t queryCharacters = 120;

 private:
  WebSearchService* search_;
  KeychainStore* keychain_;
  Scheduler* scheduler_;
};

}  // namespace kestro
