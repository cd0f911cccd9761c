/*
 * Pins the script test through tables of content and expected result: first format and content
 * together, then the import scan alone, then the fixed runtime table. The tests share no state.
 */
#include "core/documents/document_script.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using DocumentScript::Runtime;

TEST(DocumentScript, RuntimeFromFormatAndContent) {
  struct Case {
    const char* format;
    const char* content;
    std::optional<Runtime> expected;
  };
  // The rows cover both halves of the decision. " DOCX\n" shows that the format is trimmed and
  // lower-cased, while "pdf" and "csv" give nothing even though a known library is imported.
  const Case cases[] = {
      {" DOCX\n", "from docx import Document", Runtime::docx},
      {"pptx", "    import pptx\nprs = pptx.Presentation()", Runtime::pptx},
      {"xlsx", "import pandas as pd", Runtime::xlsx},
      {"xlsx", "\n\nfrom openpyxl import Workbook", Runtime::xlsx},
      {"xlsx", "import xlsxwriter", Runtime::xlsx},
      {"xlsx", "import csv", std::nullopt},
      {"docx", "import pptx", std::nullopt},  // the format's own library must be imported
      {"docx", "A plain report about imports.", std::nullopt},
      {"pdf", "import docx", std::nullopt},
      {"csv", "import pandas", std::nullopt},
      {"", "import docx", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DocumentScript::runtime(c.format, c.content), c.expected) << c.format << " | " << c.content;
  }
}

TEST(DocumentScript, ImportLinesArePrefixTests) {
  const std::vector<std::string> docx{"docx"};
  struct Case {
    const char* content;
    bool expected;
  };
  // These rows fix the limits of the prefix test. Leading blanks, letter case and a trailing
  // carriage return do not matter, but a second space after the keyword, a comment sign or another
  // module named first prevents a match.
  const Case cases[] = {
      {"import docx", true},
      {"from docx.shared import Pt", true},
      {"import docxtpl", true},
      {"IMPORT DOCX", true},
      {"\t import docx\r", true},
      {"import os, docx", false},
      {"import  docx", false},
      {"# import docx", false},
      {"", false},
      {"\n\n\n", false},
      {"x = 1\nfrom  docx import Document", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DocumentScript::importsAnyModule(c.content, docx), c.expected) << c.content;
  }
  // With no module names there is nothing to match, so even a proper import line gives false.
  EXPECT_FALSE(DocumentScript::importsAnyModule("import docx", {}));
}

TEST(DocumentScript, RuntimeTable) {
  // ASSERT stops the test here on a wrong size, so front() is not called on an empty list.
  ASSERT_EQ(DocumentScript::allRuntimes().size(), 3u);
  EXPECT_EQ(DocumentScript::allRuntimes().front(), Runtime::pptx);
  EXPECT_EQ(DocumentScript::importModules(Runtime::xlsx),
            (std::vector<std::string>{"openpyxl", "pandas", "xlsxwriter"}));
  EXPECT_EQ(DocumentScript::runtimeFromRaw("xlsx"), Runtime::xlsx);
  EXPECT_EQ(DocumentScript::runtimeFromRaw("XLSX"), std::nullopt);
  EXPECT_EQ(DocumentScript::rawValue(Runtime::docx), "docx");
}

}  // namespace
}  // namespace kestro
