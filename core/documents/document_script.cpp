/*
 * Decides whether a document's content is a Python script for one of three file formats. The
 * requested format picks the runtime, the runtime picks its module names, and the content is then
 * scanned line by line for an import of one of them. Both the format and an import must agree
 * before a runtime is returned.
 */
#include "core/documents/document_script.h"

#include "core/text/text.h"

namespace kestro::DocumentScript {
namespace {

// Returns a view into the caller's text, without copying. A line of blanks gives an empty view; a
// trailing carriage return stays, which is harmless to a prefix test.
std::string_view trimSpacesAndTabs(std::string_view line) {
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = line.find_last_not_of(" \t");
  return line.substr(first, last - first + 1);
}

// The keyword carries its own trailing space and the module must follow at once, so a second space
// between them makes the test fail.
bool startsWithImportOf(std::string_view line, std::string_view keyword, const std::vector<std::string>& modules) {
  if (!line.starts_with(keyword)) return false;
  const std::string_view rest = line.substr(keyword.size());
  for (const auto& module : modules) {
    if (rest.starts_with(module)) return true;
  }
  return false;
}

}  // namespace

const std::vector<Runtime>& allRuntimes() {
  static const std::vector<Runtime> runtimes{Runtime::pptx, Runtime::docx, Runtime::xlsx};
  return runtimes;
}

std::optional<Runtime> runtimeFromRaw(std::string_view raw) {
  if (raw == "pptx") return Runtime::pptx;
  if (raw == "docx") return Runtime::docx;
  if (raw == "xlsx") return Runtime::xlsx;
  return std::nullopt;
}

std::string_view rawValue(Runtime runtime) {
  switch (runtime) {
    case Runtime::pptx: return "pptx";
    case Runtime::docx: return "docx";
    case Runtime::xlsx: return "xlsx";
  }
  return "pptx";
}

const std::vector<std::string>& importModules(Runtime runtime) {
  static const std::vector<std::string> pptx{"pptx"};
  static const std::vector<std::string> docx{"docx"};
  static const std::vector<std::string> xlsx{"openpyxl", "pandas", "xlsxwriter"};
  switch (runtime) {
    case Runtime::pptx: return pptx;
    case Runtime::docx: return docx;
    case Runtime::xlsx: return xlsx;
  }
  return pptx;
}

std::optional<Runtime> runtime(std::string_view format, std::string_view content) {
  const auto found = runtimeFromRaw(kestro::text::lowercased(kestro::text::trimmed(format)));
  // Only the modules of the requested format count: "docx" with "import pptx" gives no runtime.
  if (!found || !importsAnyModule(content, importModules(*found))) return std::nullopt;
  return found;
}

bool importsAnyModule(std::string_view content, const std::vector<std::string>& modules) {
  std::size_t start = 0;
  // The start may equal the size after a final newline; substr then yields an empty last line and
  // the loop ends at the break below.
  while (start <= content.size()) {
    const auto end = content.find('\n', start);
    const std::string_view line =
        content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const std::string_view trimmed = trimSpacesAndTabs(line);
    // Only lines that open with either keyword (in any letter case) are lower-cased and read.
    if (trimmed.size() >= 5) {
      // Seven characters are the length of "import ", and the five required above are the length
      // of "from ", so a shorter line can't match.
      const std::string head = kestro::text::asciiLower(trimmed.substr(0, 7));
      if (head.starts_with("import ") || head.starts_with("from ")) {
        const std::string lowered = kestro::text::lowercased(trimmed);
        if (startsWithImportOf(lowered, "import ", modules) || startsWithImportOf(lowered, "from ", modules)) {
          return true;
        }
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace kestro::DocumentScript
