/*
 * Reads prompt files and holds the two fixed prompts in function-local statics, so each is loaded
 * once per process: a later edit to the file is not seen, and a failed read stays empty.
 */
#include "core/reader/reader_prompts.h"

#include "core/fs/atomic_file.h"
#include "core/shell/resources_folder.h"

namespace kestro::ReaderPrompts {

std::string load(std::string_view fileName) {
  std::string text = fs::readFile(resourcesFolder() / "reader" / std::string(fileName)).value_or("");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

const std::string& localAnalysisSystem() {
  static const std::string text = load("local_analysis_system.txt");
  return text;
}

const std::string& windowSummarySystem() {
  static const std::string text = load("window_summary_system.txt");
  return text;
}

}  // namespace kestro::ReaderPrompts
