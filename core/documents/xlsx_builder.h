#pragma once
// Workbooks from the content of a spreadsheet request (CSV text or sheet JSON): reading it into
// sheets and writing them as a minimal SpreadsheetML package (inline strings, one bold style for
// the header row, which is frozen above the data). Pure.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestro::XlsxBuilder {

struct Cell {
  enum class Kind { text, number, formula };
  Kind kind = Kind::text;
  std::string text;   // text: the value; formula: without its leading "="
  double number = 0;  // number

  static Cell ofText(std::string value) { return {Kind::text, std::move(value), 0}; }
  static Cell ofNumber(double value) { return {Kind::number, {}, value}; }
  static Cell ofFormula(std::string value) { return {Kind::formula, std::move(value), 0}; }
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Sheet {
  std::string name;                  // as requested; made safe when written
  std::vector<std::string> columns;  // the header row; empty without one
  std::vector<std::vector<Cell>> rows;
  friend bool operator==(const Sheet&, const Sheet&) = default;
};

struct BuildError {
  std::string message;
  friend bool operator==(const BuildError&, const BuildError&) = default;
};

// At least one sheet, or "the content was empty" / "'sheets' had no usable entries". Content
// that starts with "{" or "[" but is no usable JSON is read as CSV.
std::variant<std::vector<Sheet>, BuildError> parse(std::string_view content);

// A text value typed: "=" and more is a formula; one whole C-locale number (no "+" in front, no
// leading zero as in 007, finite) is a number; anything else is the text as given.
Cell cell(std::string_view text);

// The .xlsx bytes of at least one sheet. Sheet names are made safe (no : \ / ? * [ ], at most 31
// characters, "Sheet" + position when nothing is left) and, where two would read the same in any
// letter case, the later gets " 2", " 3", … within the 31 characters.
std::string build(const std::vector<Sheet>& sheets);

// "A", "B", …, "Z", "AA", … for a column index from 0.
std::string columnName(std::size_t index);
// Whole values below 10^15 in magnitude as integers ("-0" is "0"); others in the shortest text
// that reads back exactly.
std::string numberLiteral(double value);

}  // namespace kestro::XlsxBuilder
