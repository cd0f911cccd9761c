/*
 * Turns the inner text of a figure marker into a checked FigureMarker. The text is first cut into
 * a map of lower-cased keys and trimmed values, then the fields are filled from that map, and last
 * the kind is settled and its minimum content checked. A stated kind is binding; without a
 * recognised one, the filled fields decide. Failure at the last step gives no figure instead of a
 * partial one.
 */
#include "core/documents/figure_marker.h"

#include <map>

#include "core/text/text.h"

namespace kestro {

namespace {

// "," separated, each entry trimmed, empty entries left out.
std::vector<std::string> splitOn(std::string_view value, char separator) {
  std::vector<std::string> out;
  for (const std::string& piece : text::split(value, separator)) {
    std::string entry = text::trimmed(piece);
    if (!entry.empty()) out.push_back(std::move(entry));
  }
  return out;
}

// Percent and currency signs and digit-group underscores are tolerated; thousands separators are
// not (the "," has already split the entry).
std::optional<double> parseNumber(std::string_view entry) {
  // "$1_200" becomes "1200" before it is read as a number, and a lone "%" leaves nothing and gives
  // no value.
  std::string kept;
  for (char c : entry)
    if (c != '%' && c != '$' && c != '_') kept.push_back(c);
  const std::string number = text::trimmedWhitespace(kept);
  if (number.empty()) return std::nullopt;
  return text::posixNumber(number);
}

}  // namespace

std::string_view rawValue(FigureMarker::Kind kind) {
  switch (kind) {
    case FigureMarker::Kind::bar: return "bar";
    case FigureMarker::Kind::line: return "line";
    case FigureMarker::Kind::timeline: return "timeline";
    case FigureMarker::Kind::flow: return "flow";
    case FigureMarker::Kind::photo: return "photo";
  }
  return "bar";
}

std::optional<FigureMarker::Kind> figureKindFromRaw(std::string_view raw) {
  // The kinds are spelled out here, so one missing from this list would not be recognised in a
  // marker.
  for (auto kind : {FigureMarker::Kind::bar, FigureMarker::Kind::line, FigureMarker::Kind::timeline, FigureMarker::Kind::flow,
                    FigureMarker::Kind::photo})
    if (rawValue(kind) == raw) return kind;
  return std::nullopt;
}

std::optional<FigureMarker> FigureMarker::parse(std::string_view inner) {
  std::map<std::string, std::string> fields;
  for (const std::string& rawPart : text::split(inner, ';')) {
    const std::string part = text::trimmed(rawPart);
    // Only the first "=" separates key from value, so "title=a=b" keeps "a=b" as its title. A part
    // without "=" is ignored and does not spoil the rest.
    const auto eq = part.find('=');
    if (eq == std::string::npos) continue;
    std::string key = text::lowercased(text::trimmedWhitespace(std::string_view(part).substr(0, eq)));
    if (key.empty()) continue;
    // A repeated key overwrites the earlier one: "title=A; title=B" gives "B".
    fields[std::move(key)] = text::trimmed(std::string_view(part).substr(eq + 1));
  }
  // The first of the keys present wins, even with an empty value.
  const auto field = [&](std::initializer_list<std::string_view> keys) -> std::optional<std::string> {
    for (std::string_view key : keys)
      if (auto it = fields.find(std::string(key)); it != fields.end()) return it->second;
    return std::nullopt;
  };

  FigureMarker figure;
  const std::optional<std::string> kindText = field({"kind", "type"});
  // An unknown kind is treated like a missing one and leads to the inference further down.
  const std::optional<Kind> kind = kindText ? figureKindFromRaw(text::lowercased(*kindText)) : std::nullopt;
  figure.title = field({"title"}).value_or("");
  figure.caption = field({"caption", "label_text"}).value_or("");
  if (auto v = field({"labels", "label"})) figure.labels = splitOn(*v, ',');
  // Entries that give no number are left out, so "labels=Q1,Q2; values=10,%" ends with one value
  // and fails chartOK.
  if (auto v = field({"values", "value"}))
    for (const std::string& entry : splitOn(*v, ','))
      if (auto number = parseNumber(entry)) figure.values.push_back(*number);
  if (auto v = field({"events", "event"})) figure.events = splitOn(*v, ',');
  // Because steps are cut at ">", a step may contain commas: "Plan, draft > Ship" gives two steps.
  if (auto v = field({"steps", "step"})) figure.steps = splitOn(*v, '>');
  figure.query = field({"query", "search", "photo"}).value_or("");
  figure.unit = field({"unit", "units"}).value_or("");

  const auto chartOK = [&] { return figure.labels.size() >= 2 && figure.values.size() >= 2; };
  if (kind) {
    figure.kind = *kind;
    // A stated kind returns from this switch either way. "kind=flow" with a single step gives
    // nothing, even if labels and values would make a good bar chart.
    switch (*kind) {
      case Kind::bar:
      case Kind::line: return chartOK() ? std::optional(figure) : std::nullopt;
      case Kind::timeline: return figure.labels.size() >= 2 ? std::optional(figure) : std::nullopt;
      case Kind::flow: return figure.steps.size() >= 2 ? std::optional(figure) : std::nullopt;
      case Kind::photo: return figure.query.empty() ? std::nullopt : std::optional(figure);
    }
  }
  // The order of these tests decides the kind when several fields are filled: steps, then values,
  // events and query. The first filled one is final, so "steps=Plan; labels=Q1,Q2; values=10,12"
  // gives nothing and does not fall through to a bar chart.
  if (!figure.steps.empty()) {
    figure.kind = Kind::flow;
    return figure.steps.size() >= 2 ? std::optional(figure) : std::nullopt;
  }
  if (!figure.values.empty()) {
    figure.kind = Kind::bar;
    return chartOK() ? std::optional(figure) : std::nullopt;
  }
  if (!figure.events.empty()) {
    figure.kind = Kind::timeline;
    return figure.labels.size() >= 2 ? std::optional(figure) : std::nullopt;
  }
  if (!figure.query.empty()) {
    figure.kind = Kind::photo;
    return figure;
  }
  return std::nullopt;
}

}  // namespace kestro
