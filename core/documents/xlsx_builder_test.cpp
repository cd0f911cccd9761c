/*
 * Takes the workbook builder from text to bytes: the typing of single cells, the reading of whole
 * contents as CSV or JSON, and the XML parts that come out. sheetsOf parses a text into sheets and
 * sheetPart builds them and reads one worksheet back from the archive, so several checks chain the
 * two. Expected XML is written out literally, so a change of attribute order, spacing or number
 * format in the builder fails here.
 */
#include "core/documents/xlsx_builder.h"

#include <gtest/gtest.h>

#include "core/documents/zip_test_support.h"

namespace kestro {
namespace {

using XlsxBuilder::Cell;
using XlsxBuilder::Sheet;

// A failed parse is recorded with its content and gives an empty list, since a gtest ASSERT cannot
// be used in a function that returns a value. Callers that index the result rely on the parse
// having succeeded.
std::vector<Sheet> sheetsOf(std::string_view content) {
  auto parsed = XlsxBuilder::parse(content);
  EXPECT_TRUE(std::holds_alternative<std::vector<Sheet>>(parsed)) << content;
  return std::holds_alternative<std::vector<Sheet>>(parsed) ? std::get<std::vector<Sheet>>(parsed) : std::vector<Sheet>{};
}

// k counts from 1, as the part names do. An absent part reads as an empty string, so a check that
// something is missing needs a positive check on the same part beside it.
std::string sheetPart(const std::vector<Sheet>& sheets, int k = 1) {
  return testing::storedZipEntry(XlsxBuilder::build(sheets), "xl/worksheets/sheet" + std::to_string(k) + ".xml");
}

bool has(const std::string& xml, const std::string& piece) { return xml.find(piece) != std::string::npos; }

TEST(XlsxBuilder, TextsAreTyped) {
  // A text becomes a number only in plain decimal form within the range of a double. "007" would
  // lose its zeros as a number, so it stays text, as do a plus sign, hex, group commas and the
  // overflowing "1e400"; a leading space is tolerated. A formula is held without its "=", and a
  // lone "=" is text.
  const std::pair<std::string, Cell> cases[] = {
      {"0", Cell::ofNumber(0)},          {"0.5", Cell::ofNumber(0.5)},     {"-0.25", Cell::ofNumber(-0.25)},
      {"1e3", Cell::ofNumber(1000)},     {" 42", Cell::ofNumber(42)},      {"007", Cell::ofText("007")},
      {"-01", Cell::ofText("-01")},      {"0x1F", Cell::ofText("0x1F")},   {"+5", Cell::ofText("+5")},
      {"1,000", Cell::ofText("1,000")},  {"inf", Cell::ofText("inf")},     {"nan", Cell::ofText("nan")},
      {"1e400", Cell::ofText("1e400")},  {"=SUM(A1:A3)", Cell::ofFormula("SUM(A1:A3)")},
      {"=", Cell::ofText("=")},          {"1 2", Cell::ofText("1 2")},     {"", Cell::ofText("")},
  };
  for (const auto& [textIn, expected] : cases) EXPECT_EQ(XlsxBuilder::cell(textIn), expected) << textIn;
  // Indexes start at 0 and the letters have no zero digit: 26 one-letter names, then 26 * 26 = 676
  // two-letter ones, so 701 is the last of those and 702 starts the three-letter names.
  EXPECT_EQ(XlsxBuilder::columnName(0), "A");
  EXPECT_EQ(XlsxBuilder::columnName(25), "Z");
  EXPECT_EQ(XlsxBuilder::columnName(26), "AA");
  EXPECT_EQ(XlsxBuilder::columnName(701), "ZZ");
  EXPECT_EQ(XlsxBuilder::columnName(702), "AAA");
  // Negative zero must lose its sign, and 0.1 must come out short rather than as its long binary
  // expansion.
  EXPECT_EQ(XlsxBuilder::numberLiteral(-0.0), "0");
  EXPECT_EQ(XlsxBuilder::numberLiteral(-12), "-12");
  EXPECT_EQ(XlsxBuilder::numberLiteral(0.1), "0.1");
  EXPECT_EQ(XlsxBuilder::numberLiteral(1e15), "1e+15");
}

TEST(XlsxBuilder, ContentIsReadAsCsvOrSheetJson) {
  EXPECT_EQ(std::get<XlsxBuilder::BuildError>(XlsxBuilder::parse(" \n ")).message, "the content was empty");
  // An object with a "sheets" list that yields nothing is an error; one without "sheets" falls
  // back to CSV, as checked at the end of this test.
  EXPECT_EQ(std::get<XlsxBuilder::BuildError>(XlsxBuilder::parse("{\"sheets\":[]}")).message,
            "'sheets' had no usable entries");

  // The first line becomes the header, CRLF and LF may be mixed, and the blank line yields no row.
  const std::vector<Sheet> csv = sheetsOf("a,b\r\n1,2\n\n3,x");
  ASSERT_EQ(csv.size(), 1u);
  EXPECT_EQ(csv[0], (Sheet{"Sheet1", {"a", "b"}, {{Cell::ofNumber(1), Cell::ofNumber(2)}, {Cell::ofNumber(3), Cell::ofText("x")}}}));
  // Quoted fields keep commas and line breaks, and a doubled quote stands for one. Quotes in the
  // middle of a bare field are dropped and the pieces joined.
  EXPECT_EQ(sheetsOf("\"q,1\",\"say \"\"hi\"\"\",\"two\nlines\",pre\"in\"post")[0].columns,
            (std::vector<std::string>{"q,1", "say \"hi\"", "two\nlines", "preinpost"}));

  // An array of arrays has no header. Strings go through the same typing as CSV, so "2" is a
  // number; null becomes an empty text and a nested array its JSON text.
  const std::vector<Sheet> array = sheetsOf("[[1, \"2\", true, null, [1,2]]]");
  EXPECT_EQ(array[0], (Sheet{"Sheet1", {}, {{Cell::ofNumber(1), Cell::ofNumber(2), Cell::ofText("TRUE"), Cell::ofText(""),
                                              Cell::ofText("[1,2]")}}}));
  // The first object alone decides the columns, which come out as a, b although it writes b first.
  // In the second object "c" has no column and is dropped, and the missing "b" is an empty text.
  const std::vector<Sheet> objects = sheetsOf(R"([{"b":1,"a":"x"},{"a":"y","c":3}])");
  EXPECT_EQ(objects[0].columns, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(objects[0].rows[1], (std::vector<Cell>{Cell::ofText("y"), Cell::ofText("")}));
  // The entry 3 is skipped but still counts for the position, so the unnamed sheets after it are
  // Sheet2 and Sheet3. Column names are turned into plain text, where false gives "0" and not a
  // word as in cells.
  const std::vector<Sheet> positioned = sheetsOf(R"({"sheets":[3,{"rows":[[1]]},{"name":"","columns":["x",2.5,false,null]}]})");
  ASSERT_EQ(positioned.size(), 2u);
  EXPECT_EQ(positioned[0].name, "Sheet2");
  EXPECT_EQ(positioned[1], (Sheet{"Sheet3", {"x", "2.5", "0", ""}, {}}));
  // No usable shape: the whole text is CSV.
  EXPECT_EQ(sheetsOf(R"({"title":"x"})")[0].columns, std::vector<std::string>{"{title:x}"});
  EXPECT_EQ(sheetsOf("{not json")[0].columns, std::vector<std::string>{"{not json"});
}

TEST(XlsxBuilder, WorksheetsByteExact) {
  const std::vector<Sheet> sheets = sheetsOf("a,b\n1,2\n\n3,x");
  // With a header, the pane freezes above A2 and the cells of row 1 carry style 1. Numbers are
  // bare values and texts are inline strings. The blank source line leaves no gap: 3 and x land in
  // row 3.
  EXPECT_EQ(sheetPart(sheets),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetViews><sheetView "
            "workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
            "</sheetView></sheetViews><cols><col min=\"1\" max=\"1\" width=\"9.0\" customWidth=\"1\"/><col min=\"2\" "
            "max=\"2\" width=\"9.0\" customWidth=\"1\"/></cols><sheetData><row r=\"1\"><c r=\"A1\" s=\"1\" "
            "t=\"inlineStr\"><is><t xml:space=\"preserve\">a</t></is></c><c r=\"B1\" s=\"1\" t=\"inlineStr\"><is><t "
            "xml:space=\"preserve\">b</t></is></c></row><row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"><v>2</v></c>"
            "</row><row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"B3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">x</t>"
            "</is></c></row></sheetData></worksheet>");
  // One line: a header and no data rows, still frozen.
  const std::string single = sheetPart(sheetsOf("only,header"));
  EXPECT_TRUE(has(single, "state=\"frozen\""));
  EXPECT_FALSE(has(single, "<row r=\"2\">"));
  // No header: no pane, data from row 1; empty texts are empty cells; formulas have no value.
  const std::string plain = sheetPart(sheetsOf("[[\"=SUM(A1:A3)\", \"\", \"<&\\\"'\"], []]"));
  // Unlike a blank CSV line, the empty inner array keeps its place as row 2. The apostrophe needs
  // no escape in element text.
  EXPECT_FALSE(has(plain, "sheetViews"));
  EXPECT_TRUE(has(plain, "<row r=\"1\"><c r=\"A1\"><f>SUM(A1:A3)</f></c><c r=\"B1\"/><c r=\"C1\" t=\"inlineStr\"><is><t "
                         "xml:space=\"preserve\">&lt;&amp;&quot;'</t></is></c></row><row r=\"2\"></row>"));
}

TEST(XlsxBuilder, ColumnWidthsCountCharacters) {
  // The widest text in a column sets its width, between 9.0 and 60.0. The second column holds ten
  // characters that take 20 bytes in UTF-8, so counting bytes would make it wider than 12.5. The
  // third has no header but still gets a width from its row.
  const std::vector<Sheet> sheets{{"S", {"", "h"}, {{Cell::ofText(""), Cell::ofText("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
                                                       Cell::ofText(std::string(100, 'x'))}}}};
  const std::string part = sheetPart(sheets);
  EXPECT_TRUE(has(part, "<col min=\"1\" max=\"1\" width=\"9.0\" customWidth=\"1\"/><col min=\"2\" max=\"2\" "
                        "width=\"12.5\" customWidth=\"1\"/><col min=\"3\" max=\"3\" width=\"60.0\" customWidth=\"1\"/>"));
}

TEST(XlsxBuilder, WorkbookPartsAndSheetNames) {
  // Characters that a sheet name may not hold become spaces, and names are cut to 31 characters.
  // "[]" has nothing left after that and takes the name of its position, Sheet3.
  const std::vector<Sheet> sheets{{"Q1: a/b", {"x"}, {}},
                                  {std::string(40, 'n'), {"x"}, {}},
                                  {"[]", {"x"}, {}},
                                  {"q1  A B", {"x"}, {}},
                                  {"Sheet3", {"x"}, {}},
                                  {std::string(31, 'N'), {"x"}, {}}};
  const std::string bytes = XlsxBuilder::build(sheets);
  std::vector<std::string> names;
  for (const auto& [name, data] : testing::storedZipEntries(bytes)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/worksheets/sheet1.xml",
                                             "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml",
                                             "xl/worksheets/sheet4.xml", "xl/worksheets/sheet5.xml",
                                             "xl/worksheets/sheet6.xml"}));
  const std::string workbook = testing::storedZipEntry(bytes, "xl/workbook.xml");
  // Names must differ even when case is ignored, so a later clash gets " 2". The given "Sheet3"
  // clashes with the name made up for the third sheet, and the 31 N's with the shortened n's;
  // there the base is cut to 29 so that the suffix still fits in 31.
  EXPECT_TRUE(has(workbook, "<sheet name=\"Q1  a b\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"" + std::string(31, 'n') +
                                "\" sheetId=\"2\" r:id=\"rId2\"/><sheet name=\"Sheet3\" sheetId=\"3\" r:id=\"rId3\"/>"
                                "<sheet name=\"q1  A B 2\" sheetId=\"4\" r:id=\"rId4\"/><sheet name=\"Sheet3 2\" "
                                "sheetId=\"5\" r:id=\"rId5\"/><sheet name=\"" + std::string(29, 'N') + " 2\""));
  // The six sheets take rId1 to rId6, so the styles relationship gets the next id and moves when
  // sheets are added.
  EXPECT_TRUE(has(testing::storedZipEntry(bytes, "xl/_rels/workbook.xml.rels"),
                  "<Relationship Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                  "styles\" Target=\"styles.xml\"/></Relationships>"));
  // Format 1, with the second font, is the one header cells refer to as s="1".
  EXPECT_TRUE(has(testing::storedZipEntry(bytes, "xl/styles.xml"),
                  "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf "
                  "numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"));
}

}  // namespace
}  // namespace kestro
