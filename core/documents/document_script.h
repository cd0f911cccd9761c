#pragma once
// Tells whether the content of a create_document call is a Python script that builds a Word,
// Excel or PowerPoint file, and for which format. The tool router sends such content to the
// document script runner instead of a built-in writer, and the execution gate treats the call
// as one that runs code; both ask this one test so they can never disagree.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::DocumentScript {

enum class Runtime { pptx, docx, xlsx };

// In declaration order.
const std::vector<Runtime>& allRuntimes();
// Exactly "pptx", "docx" or "xlsx" (case-sensitive).
std::optional<Runtime> runtimeFromRaw(std::string_view raw);
std::string_view rawValue(Runtime runtime);
// The modules whose import marks a script of this runtime: pptx -> "pptx"; docx -> "docx";
// xlsx -> "openpyxl", "pandas", "xlsxwriter".
const std::vector<std::string>& importModules(Runtime runtime);

// The format is trimmed and lower-cased; only a pptx, docx or xlsx format whose content
// imports one of that runtime's modules names a runtime.
std::optional<Runtime> runtime(std::string_view format, std::string_view content);

// True when some non-empty line, trimmed of spaces and tabs and lower-cased, starts with
// "import " or "from " directly followed by one of the (lower-case) module names. A plain
// prefix test: "import docxtpl" matches docx, "import os, docx" does not.
bool importsAnyModule(std::string_view content, const std::vector<std::string>& modules);

}  // namespace kestro::DocumentScript
