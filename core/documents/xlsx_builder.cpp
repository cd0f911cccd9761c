#include "core/documents/xlsx_builder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>

#include "core/documents/office_namespaces.h"
#include "core/documents/office_xml.h"
#include "core/documents/zip_archive.h"
#include "core/json/json.h"
#include "core/text/text.h"

namespace kestro::XlsxBuilder {

namespace {

using Json = nlohmann::json;
namespace ns = OfficeNamespaces;

constexpr std::size_t kMaxSheetName = 31;

// --- Reading ------------------------------------------------------------------------------------

std::string columnText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_number()) return json::numberText(value.get<double>());
  if (value.is_null()) return {};
  return json::canonical(value);
}

Cell cellFromJson(const Json& value) {
  if (value.is_boolean()) return Cell::ofText(value.get<bool>() ? "TRUE" : "FALSE");
  if (value.is_number()) return Cell::ofNumber(value.get<double>());
  if (value.is_string()) return cell(value.get<std::string>());
  if (value.is_null()) return Cell::ofText("");
  return Cell::ofText(json::canonical(value));
}

Sheet sheetFromRowList(const Json& rows, std::string name, std::vector<std::string> columns) {
  if (columns.empty() && !rows.empty() && rows.front().is_object())
    for (const auto& [key, ignored] : rows.front().items()) columns.push_back(key);  // sorted by code point
  Sheet sheet{std::move(name), std::move(columns), {}};
  for (const Json& row : rows) {
    std::vector<Cell> cells;
    if (row.is_array()) {
      for (const Json& value : row) cells.push_back(cellFromJson(value));
    } else if (row.is_object()) {
      for (const std::string& column : sheet.columns) {
        const auto it = row.find(column);
        cells.push_back(it == row.end() ? Cell::ofText("") : cellFromJson(*it));
      }
    } else {
      continue;
    }
    sheet.rows.push_back(std::move(cells));
  }
  return sheet;
}

std::optional<Sheet> sheetFromObject(const Json& object, const std::string& fallbackName) {
  std::string name = fallbackName;
  if (const auto it = object.find("name"); it != object.end() && it->is_string() && !it->get<std::string>().empty())
    name = it->get<std::string>();
  std::vector<std::string> columns;
  if (const auto it = object.find("columns"); it != object.end() && it->is_array())
    for (const Json& column : *it) columns.push_back(columnText(column));
  if (const auto it = object.find("rows"); it != object.end() && it->is_array())
    return sheetFromRowList(*it, std::move(name), std::move(columns));
  if (!columns.empty()) return Sheet{std::move(name), std::move(columns), {}};
  return std::nullopt;
}

// Sheets, an error, or no answer (not JSON, or JSON of no usable shape).
std::optional<std::variant<std::vector<Sheet>, BuildError>> parseJSON(std::string_view text) {
  const std::optional<Json> parsed = json::parse(text);
  if (!parsed || !(parsed->is_object() || parsed->is_array())) return std::nullopt;
  if (parsed->is_array()) return std::vector<Sheet>{sheetFromRowList(*parsed, "Sheet1", {})};
  if (const auto it = parsed->find("sheets"); it != parsed->end() && it->is_array()) {
    std::vector<Sheet> sheets;
    for (std::size_t i = 0; i < it->size(); ++i) {
      const Json& element = (*it)[i];
      if (!element.is_object()) continue;
      if (std::optional<Sheet> sheet = sheetFromObject(element, "Sheet" + std::to_string(i + 1)))
        sheets.push_back(std::move(*sheet));
    }
    if (sheets.empty()) return BuildError{"'sheets' had no usable entries"};
    return sheets;
  }
  if (std::optional<Sheet> sheet = sheetFromObject(*parsed, "Sheet1")) return std::vector<Sheet>{std::move(*sheet)};
  return std::nullopt;
}

std::vector<std::vector<std::string>> parseCSV(std::string_view input) {
  const std::string textLF = text::replaceAll(input, "\r\n", "\n");
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  auto endRow = [&] {
    row.push_back(std::move(field));
    field.clear();
    if (!(row.size() == 1 && row.front().empty())) rows.push_back(std::move(row));
    row.clear();
  };
  for (std::size_t i = 0; i < textLF.size(); ++i) {
    const char c = textLF[i];
    if (quoted) {
      if (c != '"') {
        field += c;
        continue;
      }
      if (i + 1 < textLF.size() && textLF[i + 1] == '"') {
        field += '"';
        ++i;
        continue;
      }
      quoted = false;
      continue;  // the next character is read outside quotes
    }
    if (c == '"') quoted = true;
    else if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
    } else if (c == '\n') endRow();
    else field += c;
  }
  if (!field.empty() || !row.empty()) endRow();
  return rows;
}

Sheet csvSheet(std::string_view input, std::string name) {
  std::vector<std::vector<std::string>> rows = parseCSV(input);
  Sheet sheet{std::move(name), {}, {}};
  if (rows.empty()) return sheet;
  sheet.columns = std::move(rows.front());
  sheet.rows.reserve(rows.size() - 1);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::vector<Cell> cells;
    cells.reserve(rows[r].size());
    for (const std::string& value : rows[r]) cells.push_back(cell(value));
    sheet.rows.push_back(std::move(cells));
  }
  return sheet;
}

// --- Writing ------------------------------------------------------------------------------------

std::string part(const std::string& body) { return std::string(OfficeXml::declaration) + body; }

std::string safeSheetName(std::string_view name, std::size_t position) {
  std::string cleaned(name);
  for (char& c : cleaned)
    if (c == ':' || c == '\\' || c == '/' || c == '?' || c == '*' || c == '[' || c == ']') c = ' ';
  cleaned = text::trimmed(cleaned);
  if (cleaned.empty()) return "Sheet" + std::to_string(position + 1);
  return text::prefix(cleaned, kMaxSheetName);
}

// Spreadsheet applications refuse two sheets whose names differ only in letter case.
std::vector<std::string> uniqueSheetNames(const std::vector<Sheet>& sheets) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string base = safeSheetName(sheets[i].name, i);
    std::string name = base;
    for (int n = 2; taken.count(text::lowercased(name)) > 0; ++n) {
      const std::string suffix = " " + std::to_string(n);
      name = text::trimmed(text::prefix(base, kMaxSheetName - suffix.size())) + suffix;
    }
    taken.insert(text::lowercased(name));
    names.push_back(std::move(name));
  }
  return names;
}

void appendCell(std::string& out, const Cell& cell, std::size_t column, std::size_t row, int style) {
  out += "<c r=\"";
  out += columnName(column);
  out += std::to_string(row);
  out += '"';
  if (style != 0) out += " s=\"" + std::to_string(style) + "\"";
  switch (cell.kind) {
    case Cell::Kind::text:
      if (cell.text.empty()) {
        out += "/>";
        return;
      }
      out += " t=\"inlineStr\"><is><t xml:space=\"preserve\">";
      OfficeXml::appendEscaped(out, cell.text);
      out += "</t></is></c>";
      return;
    case Cell::Kind::number:
      out += "><v>" + numberLiteral(cell.number) + "</v></c>";
      return;
    case Cell::Kind::formula:
      out += "><f>";
      OfficeXml::appendEscaped(out, cell.text);
      out += "</f></c>";
      return;
  }
}

std::size_t cellLength(const Cell& cell) {
  if (cell.kind == Cell::Kind::number) return numberLiteral(cell.number).size();
  return text::characterCount(cell.text);
}

std::string columnWidths(const Sheet& sheet) {
  std::size_t n = sheet.columns.size();
  for (const auto& row : sheet.rows) n = std::max(n, row.size());
  if (n == 0) return {};
  std::vector<std::size_t> lengths(n, 0);
  for (std::size_t c = 0; c < sheet.columns.size(); ++c) lengths[c] = text::characterCount(sheet.columns[c]);
  for (const auto& row : sheet.rows)
    for (std::size_t c = 0; c < row.size(); ++c) lengths[c] = std::max(lengths[c], cellLength(row[c]));
  std::string out = "<cols>";
  for (std::size_t c = 0; c < n; ++c) {
    const double width = std::clamp(static_cast<double>(lengths[c]) + 2.5, 9.0, 60.0);
    const std::string index = std::to_string(c + 1);
    out += "<col min=\"" + index + "\" max=\"" + index + "\" width=\"" + text::fixedDecimals(width, 1) +
           "\" customWidth=\"1\"/>";
  }
  return out + "</cols>";
}

std::string sheetXML(const Sheet& sheet) {
  std::string out = std::string(OfficeXml::declaration) + "<worksheet xmlns=\"" + std::string(ns::spreadsheetML) + "\">";
  const bool header = !sheet.columns.empty();
  if (header)
    out += "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
           "state=\"frozen\"/></sheetView></sheetViews>";
  out += columnWidths(sheet);
  out += "<sheetData>";
  std::size_t rowNumber = 1;
  if (header) {
    out += "<row r=\"1\">";
    for (std::size_t c = 0; c < sheet.columns.size(); ++c) appendCell(out, Cell::ofText(sheet.columns[c]), c, 1, 1);
    out += "</row>";
    rowNumber = 2;
  }
  for (const auto& row : sheet.rows) {
    out += "<row r=\"" + std::to_string(rowNumber) + "\">";
    for (std::size_t c = 0; c < row.size(); ++c) appendCell(out, row[c], c, rowNumber, 0);
    out += "</row>";
    ++rowNumber;
  }
  return out + "</sheetData></worksheet>";
}

std::string contentTypes(std::size_t n) {
  std::string out = "<Types xmlns=\"" + std::string(ns::contentTypes) +
                    "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
                    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                    "<Override PartName=\"/xl/styles.xml\" "
                    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  for (std::size_t k = 1; k <= n; ++k)
    out += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(k) +
           ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  return part(out + "</Types>");
}

std::string relationship(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

std::string relationships(const std::string& inner) {
  return part("<Relationships xmlns=\"" + std::string(ns::packageRelationships) + "\">" + inner + "</Relationships>");
}

std::string workbook(const std::vector<std::string>& names) {
  std::string out = "<workbook xmlns=\"" + std::string(ns::spreadsheetML) + "\" xmlns:r=\"" +
                    std::string(ns::relationshipsBase) + "\"><sheets>";
  for (std::size_t i = 0; i < names.size(); ++i)
    out += "<sheet name=\"" + OfficeXml::escaped(names[i]) + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" +
           std::to_string(i + 1) + "\"/>";
  return part(out + "</sheets></workbook>");
}

std::string workbookRels(std::size_t n) {
  const std::string base(ns::relationshipsBase);
  std::string out;
  for (std::size_t k = 1; k <= n; ++k)
    out += relationship("rId" + std::to_string(k), base + "/worksheet", "worksheets/sheet" + std::to_string(k) + ".xml");
  out += relationship("rId" + std::to_string(n + 1), base + "/styles", "styles.xml");
  return relationships(out);
}

std::string styles() {
  return part("<styleSheet xmlns=\"" + std::string(ns::spreadsheetML) +
              "\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/><sz val=\"11\"/>"
              "<name val=\"Calibri\"/></font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
              "<fill><patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/>"
              "<top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
              "fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" "
              "fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" "
              "xfId=\"0\" applyFont=\"1\"/></cellXfs></styleSheet>");
}

}  // namespace

Cell cell(std::string_view value) {
  // Most values have nothing to trim; only those that might are given to the Unicode trim.
  const bool plainEnds = !value.empty() && static_cast<unsigned char>(value.front()) > 0x20 &&
                         static_cast<unsigned char>(value.front()) < 0x80 && static_cast<unsigned char>(value.back()) > 0x20 &&
                         static_cast<unsigned char>(value.back()) < 0x80;
  const std::string trimmed = plainEnds ? std::string(value) : text::trimmedWhitespace(value);
  if (trimmed.size() >= 2 && trimmed.front() == '=') return Cell::ofFormula(trimmed.substr(1));
  // The C library's reading of the whole text: white space anywhere in it fails the read.
  if (!trimmed.empty()) {
    if (const std::optional<double> number = text::posixNumber(trimmed)) {
      const std::string_view unsigned_ = trimmed.front() == '-' ? std::string_view(trimmed).substr(1) : trimmed;
      const bool leadingZero = unsigned_.size() >= 2 && unsigned_.front() == '0' && !unsigned_.starts_with("0.");
      // Infinities and not-a-number cannot be held by a cell: such texts stay text.
      if (trimmed.front() != '+' && !leadingZero && std::isfinite(*number)) return Cell::ofNumber(*number);
    }
  }
  return Cell::ofText(std::string(value));
}

std::variant<std::vector<Sheet>, BuildError> parse(std::string_view content) {
  const std::string trimmed = text::trimmed(content);
  if (trimmed.empty()) return BuildError{"the content was empty"};
  if (trimmed.front() == '{' || trimmed.front() == '[')
    if (auto answer = parseJSON(trimmed)) return std::move(*answer);
  return std::vector<Sheet>{csvSheet(trimmed, "Sheet1")};
}

std::string columnName(std::size_t index) {
  std::string name;
  std::size_t n = index;
  for (;;) {
    name.insert(name.begin(), static_cast<char>('A' + n % 26));
    if (n <= 25) break;
    n = n / 26 - 1;
  }
  return name;
}

std::string numberLiteral(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::string build(const std::vector<Sheet>& sheets) {
  const std::vector<std::string> names = uniqueSheetNames(sheets);
  const std::size_t n = sheets.size();
  ZipArchive zip;
  zip.addFile("[Content_Types].xml", contentTypes(n));
  zip.addFile("_rels/.rels", relationships(relationship("rId1", std::string(ns::officeDocument), "xl/workbook.xml")));
  zip.addFile("xl/workbook.xml", workbook(names));
  zip.addFile("xl/_rels/workbook.xml.rels", workbookRels(n));
  zip.addFile("xl/styles.xml", styles());
  for (std::size_t k = 1; k <= n; ++k)
    zip.addFile("xl/worksheets/sheet" + std::to_string(k) + ".xml", sheetXML(sheets[k - 1]));
  return zip.finalized();
}

}  // namespace kestro::XlsxBuilder
