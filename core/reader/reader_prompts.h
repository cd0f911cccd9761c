#pragma once
// The reader's fixed system prompts, read from resources/reader/ on first use (each file holds
// one line; its final line break is not part of the prompt). A file that cannot be read gives
// the empty text.

#include <string>
#include <string_view>

namespace kestro::ReaderPrompts {

// The local analysis: pick the passages that answer a query, as JSON (local_analysis_system.txt).
const std::string& localAnalysisSystem();
// The window summary: a spoken and a written version, as JSON (window_summary_system.txt).
const std::string& windowSummarySystem();

// The named file under resourcesFolder()/reader, without its final line break.
std::string load(std::string_view fileName);

}  // namespace kestro::ReaderPrompts
