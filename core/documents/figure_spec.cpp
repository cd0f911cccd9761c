/*
 * Reads a semicolon-separated list of key=value fields into a FigureSpec and accepts it only when
 * its kind has enough content. Parsing collects the fields in a map, so their order in the text
 * does not matter, and fills the spec through alternative key names. The kind then comes from the
 * text or, failing that, from which fields are filled. Every path ends in a complete spec or in
 * none.
 */
#include "core/documents/figure_spec.h"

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
  // The tolerated signs are removed wherever they stand, so "12%" is read as 12 and the percent
  // meaning is not kept; a unit has to come from its own field.
  std::string kept;
  for (char c : entry)
    if (c != '%' && c != '$' && c != '_') kept.push_back(c);
  const std::string number = text::trimmedWhitespace(kept);
  if (number.empty()) return std::nullopt;
  return text::posixNumber(number);
}

}  // namespace

std::string_view rawValue(FigureSpec::Kind kind) {
  switch (kind) {
    case FigureSpec::Kind::bar: return "bar";
    case FigureSpec::Kind::line: return "line";
    case FigureSpec::Kind::timeline: return "timeline";
    case FigureSpec::Kind::flow: return "flow";
    case FigureSpec::Kind::photo: return "photo";
  }
  // Each enumerator returns inside the switch, so this is reached only by a value outside them.
  return "bar";
}

std::optional<FigureSpec::Kind> figureKindFromRaw(std::string_view raw) {
  for (auto kind : {FigureSpec::Kind::bar, FigureSpec::Kind::line, FigureSpec::Kind::timeline, FigureSpec::Kind::flow,
                    FigureSpec::Kind::photo})
    if (rawValue(kind) == raw) return kind;
  return std::nullopt;
}

std::optional<FigureSpec> FigureSpec::parse(std::string_view inner) {
  // Keys are stored lower-cased, so the names looked up below must be written in lower case to be
  // found.
  std::map<std::string, std::string> fields;
  for (const std::string& rawPart : text::split(inner, ';')) {
    const std::string part = text::trimmed(rawPart);
    const auto eq = part.find('=');
    if (eq == std::string::npos) continue;
    std::string key = text::lowercased(text::trimmedWhitespace(std::string_view(part).substr(0, eq)));
    if (key.empty()) continue;
    // The value keeps any further "=", since the cut is at the first one, and a later field with
    // the same key replaces the earlier value.
    fields[std::move(key)] = text::trimmed(std::string_view(part).substr(eq + 1));
  }
  // The first of the keys present wins, even with an empty value.
  const auto field = [&](std::initializer_list<std::string_view> keys) -> std::optional<std::string> {
    for (std::string_view key : keys)
      if (auto it = fields.find(std::string(key)); it != fields.end()) return it->second;
    return std::nullopt;
  };

  FigureSpec spec;
  const std::optional<std::string> kindText = field({"kind", "type"});
  // An unrecognised word gives an empty kind here, not a failure, so "kind=pie; labels=A,B;
  // values=1,2" still becomes a bar chart.
  const std::optional<Kind> kind = kindText ? figureKindFromRaw(text::lowercased(*kindText)) : std::nullopt;
  spec.title = field({"title"}).value_or("");
  spec.caption = field({"caption", "label_text"}).value_or("");
  if (auto v = field({"labels", "label"})) spec.labels = splitOn(*v, ',');
  // "1,200" has already become the entries "1" and "200" at this point and adds two values.
  // Entries that are empty once their signs are removed add none.
  if (auto v = field({"values", "value"}))
    for (const std::string& entry : splitOn(*v, ','))
      if (auto number = parseNumber(entry)) spec.values.push_back(*number);
  if (auto v = field({"events", "event"})) spec.events = splitOn(*v, ',');
  if (auto v = field({"steps", "step"})) spec.steps = splitOn(*v, '>');
  spec.query = field({"query", "search", "photo"}).value_or("");
  spec.unit = field({"unit", "units"}).value_or("");

  // Counts what was actually kept, so it has to run after the lists are filled.
  const auto chartOK = [&] { return spec.labels.size() >= 2 && spec.values.size() >= 2; };
  if (kind) {
    spec.kind = *kind;
    // No case falls back to another kind: a photo without a query is refused here, whatever other
    // fields are present.
    switch (*kind) {
      case Kind::bar:
      case Kind::line: return chartOK() ? std::optional(spec) : std::nullopt;
      case Kind::timeline: return spec.labels.size() >= 2 ? std::optional(spec) : std::nullopt;
      case Kind::flow: return spec.steps.size() >= 2 ? std::optional(spec) : std::nullopt;
      case Kind::photo: return spec.query.empty() ? std::nullopt : std::optional(spec);
    }
  }
  // Inference starts with the steps and stops at the first filled field. A single step is
  // therefore refused, not retried as a chart or photo.
  if (!spec.steps.empty()) {
    spec.kind = Kind::flow;
    return spec.steps.size() >= 2 ? std::optional(spec) : std::nullopt;
  }
  if (!spec.values.empty()) {
    spec.kind = Kind::bar;
    return chartOK() ? std::optional(spec) : std::nullopt;
  }
  // Events select the timeline, but its minimum is counted in labels: "events=Launch;
  // labels=2001,2002" passes, while two events with one label do not.
  if (!spec.events.empty()) {
    spec.kind = Kind::timeline;
    return spec.labels.size() >= 2 ? std::optional(spec) : std::nullopt;
  }
  // The query is tested last, so it sets the kind only when steps, values and events are all
  // empty.
  if (!spec.query.empty()) {
    spec.kind = Kind::photo;
    return spec;
  }
  return std::nullopt;
}

}  // namespace kestro
