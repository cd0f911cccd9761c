/*
 * Turns a JSON deck outline into the bytes of a .pptx package in two stages. parse reads the
 * outline into a Deck, ignoring members of the wrong type and reporting an error only when the
 * outline as a whole has the wrong shape. build then writes each XML part as a string into one zip
 * and calls slideXML once per slide. Parts refer to each other by file name and relationship id,
 * which contentTypes, presentation, presentationRels and build each work out for themselves, so
 * the numbering must change in all of them together.
 */
#include "core/documents/pptx_builder.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "core/documents/office_namespaces.h"
#include "core/documents/office_xml.h"
#include "core/documents/zip_archive.h"
#include "core/json/json.h"
#include "core/text/iso_timestamp.h"
#include "core/text/text.h"

namespace kestro::PptxBuilder {

namespace {

using Json = nlohmann::json;
namespace ns = OfficeNamespaces;

// Positions and sizes are in EMU, 914400 to the inch. The margins are equal: 685800 + 10820400 +
// 685800 is the slide width of 12192000 that presentation writes.
constexpr long kLeft = 685800;
constexpr long kWidth = 10820400;
constexpr long kColumnGap = 342900;
constexpr long kCardGap = 228600;

// --- Reading the outline ------------------------------------------------------------------------

bool isArrayOfObjects(const Json& value) {
  // One element that is not an object rejects the whole array; an empty array passes.
  if (!value.is_array()) return false;
  for (const Json& element : value)
    if (!element.is_object()) return false;
  return true;
}

// Folds a missing key, a value that is not a string and a blank string into nullopt, which lets
// callers try another key with a plain test.
std::optional<std::string> trimmedText(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string value = text::trimmed(it->get<std::string>());
  if (value.empty()) return std::nullopt;
  return value;
}

// Takes the pointer from member, where null means the key is absent. A single string counts as a
// list of one and is kept untrimmed, while array items are trimmed and blank ones dropped. A
// single element of another type empties the whole list: ["a", " ", "b "] gives a and b, ["a", 1]
// gives nothing.
std::vector<std::string> stringList(const Json* value) {
  if (value == nullptr) return {};
  if (value->is_string()) {
    std::string one = value->get<std::string>();
    if (one.empty()) return {};
    return {std::move(one)};
  }
  if (!value->is_array()) return {};
  std::vector<std::string> out;
  for (const Json& element : *value) {
    if (!element.is_string()) return {};
    std::string item = text::trimmed(element.get<std::string>());
    if (!item.empty()) out.push_back(std::move(item));
  }
  return out;
}

// The pointer leads into the parsed document, so it is valid only while that document lives
// unchanged.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::vector<Card> cardList(const Json* value) {
  if (value == nullptr || !isArrayOfObjects(*value)) return {};
  std::vector<Card> cards;
  for (const Json& object : *value) {
    // The figure has to be a JSON string: {"stat": 42} is skipped unless "value" holds a string.
    std::optional<std::string> stat = trimmedText(object, "stat");
    if (!stat) stat = trimmedText(object, "value");
    if (!stat) continue;
    // The trimmed figure; a label that trims to nothing is absent.
    cards.push_back({std::move(*stat), trimmedText(object, "label")});
    // Counts accepted cards, so skipped entries do not use up one of the four places.
    if (cards.size() == 4) break;
  }
  return cards;
}

std::vector<Column> columnList(const Json* value) {
  if (value == nullptr || !isArrayOfObjects(*value)) return {};
  std::vector<Column> columns;
  for (const Json& object : *value) {
    Column column{trimmedText(object, "heading"), stringList(member(object, "bullets"))};
    if (!column.heading) column.heading = trimmedText(object, "title");
    // A kept column has a heading or at least one bullet, which means its text box in slideXML
    // gets at least one paragraph, as the format requires.
    if (!column.heading && column.bullets.empty()) continue;
    columns.push_back(std::move(column));
    if (columns.size() == 3) break;
  }
  return columns;
}

// Accepts six hex digits, with or without "#", and returns them in upper case: "#1a2b3c" becomes
// "1A2B3C", while "#fff" is refused for its length. The colours are later written into attributes
// without escaping, so this check also keeps quotes and markup out of them.
std::optional<std::string> normalizeHex(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string colour = text::uppercased(text::replaceAll(text::trimmedWhitespace(value->get<std::string>()), "#", ""));
  if (colour.size() != 6 || colour.find_first_not_of("0123456789ABCDEF") != std::string::npos) return std::nullopt;
  return colour;
}

Slide slideFrom(const Json& raw) {
  Slide slide;
  // Unlike the subtitle, the title is taken as it stands, without trimming; a missing one leaves
  // the field at its default.
  if (const Json* title = member(raw, "title"); title && title->is_string()) slide.title = title->get<std::string>();
  slide.subtitle = trimmedText(raw, "subtitle");
  slide.bullets = stringList(member(raw, "bullets"));
  const Json* visual = member(raw, "visual");
  // A "visual" string decides the matter even when blank: "stat" is read only when "visual" is
  // absent or not a string.
  if (visual && visual->is_string()) slide.visual = trimmedText(raw, "visual");
  else slide.visual = trimmedText(raw, "stat");
  slide.cards = cardList(member(raw, "cards"));
  slide.columns = columnList(member(raw, "columns"));
  return slide;
}

// A subtitle alone does not count, so a slide with nothing else is dropped by parse.
bool hasContent(const Slide& slide) {
  return !slide.title.empty() || !slide.bullets.empty() || slide.visual || !slide.cards.empty() || !slide.columns.empty();
}

// --- Writing a slide ------------------------------------------------------------------------------

std::string num(long value) { return std::to_string(value); }

// Size is in hundredths of a point: 5400 is 54 pt. The value is escaped here, so callers pass raw
// text; escaping it earlier would show "&amp;amp;" effects on the slide. "+mn-lt" points to the
// theme's minor Latin font, so the typeface is chosen in theme.
std::string run(int size, bool bold, const std::string& colour, std::string_view value) {
  std::string out = "<a:r><a:rPr lang=\"en-US\" sz=\"" + std::to_string(size) + "\" b=\"" + (bold ? "1" : "0") +
                    "\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"" + colour +
                    "\"/></a:solidFill><a:latin typeface=\"+mn-lt\"/></a:rPr><a:t>";
  OfficeXml::appendEscaped(out, value);
  out += "</a:t></a:r>";
  return out;
}

std::string plainPara(const std::string& r) { return "<a:p>" + r + "</a:p>"; }

// The negative indent cancels the left margin for the first line: the bullet hangs at the box edge
// and wrapped lines align with the text. Spacing is in hundredths of a point, so 600 is 6 pt.
std::string bulletPara(const std::string& r, const std::string& accent) {
  return "<a:p><a:pPr marL=\"342900\" indent=\"-342900\"><a:spcBef><a:spcPts val=\"600\"/></a:spcBef><a:buClr>"
         "<a:srgbClr val=\"" + accent + "\"/></a:buClr><a:buChar char=\"\u2022\"/></a:pPr>" + r + "</a:p>";
}

std::string xfrm(long x, long y, long cx, long cy) {
  return "<a:xfrm><a:off x=\"" + num(x) + "\" y=\"" + num(y) + "\"/><a:ext cx=\"" + num(cx) + "\" cy=\"" + num(cy) +
         "\"/></a:xfrm>";
}

// For shapes without text. The look string must hold geometry, then fill, then line, because the
// schema fixes that order after the transform. The body still carries one empty paragraph, since a
// text body may not be without one.
std::string plainShape(int id, const std::string& name, long x, long y, long cx, long cy, const std::string& look) {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + name +
         "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>" + xfrm(x, y, cx, cy) + look +
         "</p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp>";
}

// The paragraphs are finished XML, and at least one is needed. The autofit element lets the office
// application shrink text that does not fit. centred moves the text to the vertical middle; it
// does not change the horizontal alignment.
std::string textBox(int id, const std::string& name, long x, long y, long cx, long cy, const std::string& paragraphs,
                    bool centred = false) {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + name +
         "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr>" + xfrm(x, y, cx, cy) +
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr><p:txBody><a:bodyPr wrap=\"square\" "
         "rtlCol=\"0\"" + (centred ? " anchor=\"ctr\"" : "") + "><a:normAutofit/></a:bodyPr><a:lstStyle/>" + paragraphs +
         "</p:txBody></p:sp>";
}

std::string solidFill(const std::string& colour) {
  return "<a:solidFill><a:srgbClr val=\"" + colour + "\"/></a:solidFill>";
}

// Adds the amount to each channel and stops at 255: "0F1F2F" with 12 gives "1B2B3B", and a channel
// of FA becomes FF. The check comes first because stoul throws on text without digits; anything
// but six hex digits is returned unchanged.
std::string lightened(const std::string& colour, int amount) {
  if (colour.size() != 6 || colour.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return colour;
  const unsigned long value = std::stoul(colour, nullptr, 16);
  auto channel = [&](int shift) { return std::min<unsigned long>(((value >> shift) & 0xFF) + amount, 255); };
  // Six digits and the terminating zero. The cap at 255 is what holds each channel to two digits.
  char out[7];
  std::snprintf(out, sizeof out, "%02lX%02lX%02lX", channel(16), channel(8), channel(0));
  return out;
}

// Begins with a space so that it can follow an element name directly.
std::string namespaces() {
  return " xmlns:a=\"" + std::string(ns::drawingML) + "\" xmlns:r=\"" + std::string(ns::relationshipsBase) +
         "\" xmlns:p=\"" + std::string(ns::presentationML) + "\"";
}

// The root group that a shape tree must start with. It takes id 1, which is why the shapes in
// slideXML count from 2.
const std::string& groupProperties() {
  static const std::string text =
      "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" "
      "y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";
  return text;
}

std::string background(const std::string& colour) {
  return "<p:bg><p:bgPr>" + solidFill(colour) + "<a:effectLst/></p:bgPr></p:bg>";
}

// --- The package ---------------------------------------------------------------------------------

std::string part(std::string body) { return std::string(OfficeXml::declaration) + body; }

// Ids need to be unique only within one relationships part, so several parts can each start at
// rId1.
std::string relationship(const std::string& id, std::string_view type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + std::string(type) + "\" Target=\"" + target + "\"/>";
}

std::string relationships(const std::string& inner) {
  return part("<Relationships xmlns=\"" + std::string(ns::packageRelationships) + "\">" + inner + "</Relationships>");
}

std::string officeRel(std::string_view name) { return std::string(ns::relationshipsBase) + "/" + std::string(name); }

// The extension default gives every .xml file the generic type. Each part with a type of its own
// therefore needs an override, under its absolute name in the package, and that name must match
// the one build uses.
std::string contentTypes(std::size_t slides) {
  std::string out = "<Types xmlns=\"" + std::string(ns::contentTypes) + "\">";
  out += "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Default Extension=\"png\" ContentType=\"image/png\"/>"
         "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>";
  const std::pair<const char*, const char*> overrides[] = {
      {"/ppt/presentation.xml", "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"},
      {"/ppt/presProps.xml", "application/vnd.openxmlformats-officedocument.presentationml.presProps+xml"},
      {"/ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml"},
      {"/ppt/slideMasters/slideMaster1.xml", "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"},
      {"/ppt/slideLayouts/slideLayout1.xml", "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"},
      {"/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
      {"/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
  };
  for (const auto& [name, type] : overrides)
    out += "<Override PartName=\"" + std::string(name) + "\" ContentType=\"" + type + "\"/>";
  for (std::size_t k = 1; k <= slides; ++k)
    out += "<Override PartName=\"/ppt/slides/slide" + std::to_string(k) +
           ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
  return part(out + "</Types>");
}

std::string coreProps(const std::string& stamp) {
  return part(
      "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>Presentation</dc:title><dc:creator>Kestro"
      "</dc:creator><cp:lastModifiedBy>Kestro</cp:lastModifiedBy><dcterms:created xsi:type=\"dcterms:W3CDTF\">" +
      stamp + "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + stamp +
      "</dcterms:modified></cp:coreProperties>");
}

std::string appProps(std::size_t slides) {
  return part(
      "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"><Application>Kestro"
      "</Application><Slides>" + std::to_string(slides) + "</Slides></Properties>");
}

// Slide ids start at 256, the lowest the format allows. Relationship ids start at rId2, because
// rId1 is the slide master. With three slides the list runs from 256 with rId2 to 258 with rId4.
std::string presentation(std::size_t slides) {
  std::string out = "<p:presentation" + namespaces() +
                    " saveSubsetFonts=\"1\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>"
                    "</p:sldMasterIdLst><p:sldIdLst>";
  for (std::size_t i = 0; i < slides; ++i)
    out += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + std::to_string(i + 2) + "\"/>";
  out += "</p:sldIdLst><p:sldSz cx=\"12192000\" cy=\"6858000\" type=\"screen16x9\"/><p:notesSz cx=\"6858000\" "
         "cy=\"9144000\"/></p:presentation>";
  return part(out);
}

// Must agree with presentation on rId1 for the master and rId2 onwards for the slides. The theme
// and the properties take the next two: rId5 and rId6 in a deck of three.
std::string presentationRels(std::size_t slides) {
  std::string out = relationship("rId1", officeRel("slideMaster"), "slideMasters/slideMaster1.xml");
  for (std::size_t k = 1; k <= slides; ++k)
    out += relationship("rId" + std::to_string(k + 1), officeRel("slide"), "slides/slide" + std::to_string(k) + ".xml");
  out += relationship("rId" + std::to_string(slides + 2), officeRel("theme"), "theme/theme1.xml");
  out += relationship("rId" + std::to_string(slides + 3), officeRel("presProps"), "presProps.xml");
  return relationships(out);
}

std::string theme(const Deck& deck) {
  // The twelve slots stand in the order the schema demands. slideXML writes its colours as
  // literals, so a change to a fixed slot here does not recolour the shapes it draws.
  const std::pair<const char*, std::string> colours[] = {
      {"dk1", deck.backgroundHex}, {"lt1", "FFFFFF"},   {"dk2", "1B1F27"},     {"lt2", "C7CAD1"},
      {"accent1", deck.accentHex}, {"accent2", "FFB020"}, {"accent3", "4DA3FF"}, {"accent4", "7C5CFF"},
      {"accent5", "35C7A0"},       {"accent6", "FF5C7A"}, {"hlink", "4DA3FF"},   {"folHlink", "7C5CFF"},
  };
  std::string out = "<a:theme xmlns:a=\"" + std::string(ns::drawingML) +
                    "\" name=\"Kestro\"><a:themeElements><a:clrScheme name=\"Kestro\">";
  for (const auto& [slot, colour] : colours)
    out += "<a:" + std::string(slot) + "><a:srgbClr val=\"" + colour + "\"/></a:" + slot + ">";
  const std::string fonts = "<a:latin typeface=\"Helvetica Neue\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>";
  out += "</a:clrScheme><a:fontScheme name=\"Kestro\"><a:majorFont>" + fonts + "</a:majorFont><a:minorFont>" + fonts +
         "</a:minorFont></a:fontScheme><a:fmtScheme name=\"Kestro\">";
  // phClr stands for the colour of whichever shape uses the style. The format scheme needs at
  // least three entries in each of its four lists, hence the repeated fills, the three lines and
  // the three empty effects.
  const std::string phFill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
  out += "<a:fillStyleLst>" + phFill + phFill + phFill + "</a:fillStyleLst><a:lnStyleLst>";
  for (const char* width : {"6350", "12700", "19050"})
    out += "<a:ln w=\"" + std::string(width) + "\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\">" + phFill +
           "<a:prstDash val=\"solid\"/></a:ln>";
  out += "</a:lnStyleLst><a:effectStyleLst>";
  for (int i = 0; i < 3; ++i) out += "<a:effectStyle><a:effectLst/></a:effectStyle>";
  out += "</a:effectStyleLst><a:bgFillStyleLst>" + phFill + phFill + phFill +
         "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
  return part(out);
}

// The shape tree is empty, so the master adds only its background. rId1 is the layout in the
// master's own relationships part, and the layout's numeric id must differ from the master's id in
// presentation.
std::string slideMaster(const Deck& deck) {
  return part("<p:sldMaster" + namespaces() + "><p:cSld>" + background(deck.backgroundHex) + "<p:spTree>" +
              groupProperties() +
              "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
              "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" "
              "hlink=\"hlink\" folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
              "</p:sldLayoutIdLst></p:sldMaster>");
}

// A blank layout without placeholders or a background of its own. Slides bring their own text
// boxes, so none of their text depends on it.
std::string slideLayout() {
  return part("<p:sldLayout" + namespaces() + " type=\"blank\" preserve=\"1\"><p:cSld name=\"Blank\"><p:spTree>" +
              groupProperties() + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>");
}

}  // namespace

// Accepts a bare array of slides, which leaves the deck's colours at their defaults, or an object
// that may also set colours. A bare array with a non-object element is an error; in an object, an
// absent or unusable "slides" gives a deck without slides.
std::variant<Deck, BuildError> parse(std::string_view outline) {
  const std::optional<Json> parsed = json::parse(outline);
  if (!parsed || !(parsed->is_object() || parsed->is_array())) return BuildError{"deck outline is not valid JSON"};
  Deck deck;
  // Points into parsed, which outlives the loop below, so no slide's JSON is copied.
  std::vector<const Json*> raw;
  if (parsed->is_array()) {
    if (!isArrayOfObjects(*parsed))
      return BuildError{"deck outline must be a slides array or an object with a 'slides' array"};
    for (const Json& slide : *parsed) raw.push_back(&slide);
  } else {
    if (const Json* slides = member(*parsed, "slides"); slides && isArrayOfObjects(*slides))
      for (const Json& slide : *slides) raw.push_back(&slide);
    if (auto accent = normalizeHex(member(*parsed, "accent"))) deck.accentHex = *accent;
    const Json* bg = member(*parsed, "background");
    // "bg" is read only when "background" is absent; a "background" that is no valid colour leaves
    // the default in place.
    if (bg == nullptr) bg = member(*parsed, "bg");
    if (auto colour = normalizeHex(bg)) deck.backgroundHex = *colour;
  }
  // Empty slides are dropped before anything is numbered, so the title-slide look goes to the
  // first slide that has content.
  for (const Json* object : raw) {
    Slide slide = slideFrom(*object);
    if (hasContent(slide)) deck.slides.push_back(std::move(slide));
  }
  return deck;
}

// Draws the accent bar, the title and an optional subtitle, then one kind of body: columns win
// over cards, cards over bullets and bullets over the visual. Cards are the one body that can
// share the slide, with bullets below them; a slide with columns shows neither cards, bullets nor
// visual. Later shapes are painted over earlier ones.
std::string slideXML(const Slide& slide, std::size_t index, const Deck& deck) {
  const bool titleSlide = index == 0;
  std::string shapes;
  shapes += plainShape(2, "Accent", kLeft, titleSlide ? 3200400 : 1752600, 1600200, 68580,
                       "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>" + solidFill(deck.accentHex) +
                           "<a:ln><a:noFill/></a:ln>");
  const long titleY = titleSlide ? 2400300 : 594360;
  shapes += textBox(3, "Title", kLeft, titleY, kWidth, 1371600,
                    plainPara(run(titleSlide ? 5400 : 3600, true, deck.titleHex, slide.title)));
  if (slide.subtitle)
    shapes += textBox(4, "Subtitle", kLeft, titleY + 1280160, kWidth, 731520,
                      plainPara(run(titleSlide ? 2400 : 2000, false, deck.bodyHex, *slide.subtitle)));
  // The first free shape id: 2 is the bar, 3 the title and 4 the subtitle if there is one. Ids
  // must not repeat within a slide.
  const int next = slide.subtitle ? 5 : 4;
  const long top = titleSlide ? 4114800 : (slide.subtitle ? 2557400 : 2057400);

  if (!slide.columns.empty()) {
    const long n = static_cast<long>(slide.columns.size());
    // Columns and the gaps between them share the full width. Two columns are (10820400 - 342900)
    // / 2 = 5238750 wide, the second starts at 6267450 and ends at 11506200, the right margin.
    const long w = (kWidth - (n - 1) * kColumnGap) / n;
    for (long k = 0; k < n; ++k) {
      const Column& column = slide.columns[static_cast<std::size_t>(k)];
      std::string paragraphs;
      if (column.heading) paragraphs += plainPara(run(1600, true, deck.accentHex, *column.heading));
      for (const std::string& bullet : column.bullets)
        paragraphs += bulletPara(run(1500, false, deck.bodyHex, bullet), deck.accentHex);
      // The height makes every column end at 6400800, wherever top lies; that leaves 457200 above
      // the slide's lower edge.
      shapes += textBox(next + static_cast<int>(k), "Column" + std::to_string(k + 1), kLeft + k * (w + kColumnGap), top,
                        w, 6400800 - top, paragraphs);
    }
  } else if (!slide.cards.empty()) {
    const long n = static_cast<long>(slide.cards.size());
    const long w = (kWidth - (n - 1) * kCardGap) / n;
    for (long j = 0; j < n; ++j) {
      const Card& card = slide.cards[static_cast<std::size_t>(j)];
      const long x = kLeft + j * (w + kCardGap);
      // Each card uses two ids, the tile's and the next one for its text. With next at 4, three
      // cards take 4 to 9 and the bullets below get 10.
      const int id = next + 2 * static_cast<int>(j);
      shapes += plainShape(id, "CardTile" + std::to_string(j + 1), x, top, w, 1828800,
                           "<a:prstGeom prst=\"roundRect\"><a:avLst><a:gd name=\"adj\" fmla=\"val 8000\"/></a:avLst>"
                           "</a:prstGeom>" + solidFill(lightened(deck.backgroundHex, 12)) + "<a:ln w=\"12700\">" +
                               solidFill(lightened(deck.backgroundHex, 28)) + "</a:ln>");
      std::string paragraphs = plainPara(run(3600, true, deck.titleHex, card.stat));
      if (card.label) paragraphs += plainPara(run(1200, false, deck.bodyHex, *card.label));
      // Added after its tile so that the text lies on top. It is inset by 228600 on both sides,
      // hence the 457200 off the width.
      shapes += textBox(id + 1, "CardText" + std::to_string(j + 1), x + 228600, top, w - 457200, 1828800, paragraphs,
                        true);
    }
    if (!slide.bullets.empty()) {
      std::string paragraphs;
      for (const std::string& bullet : slide.bullets)
        paragraphs += bulletPara(run(1600, false, deck.bodyHex, bullet), deck.accentHex);
      // Starts one gap of 228600 below the tiles, which are 1828800 high. The height is what
      // remains down to 6400800, the lower edge the other bodies use: 6400800 - 2057400 = 4343400.
      shapes += textBox(next + 2 * static_cast<int>(n), "Body", kLeft, top + 2057400, kWidth, 4343400 - top, paragraphs);
    }
  } else if (!slide.bullets.empty()) {
    std::string paragraphs;
    for (const std::string& bullet : slide.bullets)
      paragraphs += bulletPara(run(2000, false, deck.bodyHex, bullet), deck.accentHex);
    shapes += textBox(next, "Body", kLeft, top, kWidth, 6400800 - top, paragraphs);
  } else if (slide.visual) {
    // Uses a fixed position instead of top, so the callout sits at the same height with or without
    // a subtitle.
    shapes += textBox(next, "Callout", kLeft, 2895600, kWidth, 2286000,
                      plainPara(run(7200, true, deck.accentHex, *slide.visual)));
  }

  return part("<p:sld" + namespaces() + "><p:cSld>" + background(deck.backgroundHex) + "<p:spTree>" +
              groupProperties() + shapes +
              "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>");
}

// Writes the parts under the names that contentTypes and the relationships parts refer to; a
// renamed file must be renamed there too, or the office application cannot open the package. One
// time serves as both the created and the modified stamp.
std::string build(const Deck& deck, std::chrono::system_clock::time_point now) {
  const std::size_t n = deck.slides.size();
  ZipArchive zip;
  zip.addFile("[Content_Types].xml", contentTypes(n));
  zip.addFile("_rels/.rels",
              relationships(relationship("rId1", ns::officeDocument, "ppt/presentation.xml") +
                            relationship("rId2",
                                         "http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                                         "core-properties",
                                         "docProps/core.xml") +
                            relationship("rId3", officeRel("extended-properties"), "docProps/app.xml")));
  zip.addFile("docProps/core.xml", coreProps(isoTimestamp(now)));
  zip.addFile("docProps/app.xml", appProps(n));
  zip.addFile("ppt/presentation.xml", presentation(n));
  zip.addFile("ppt/_rels/presentation.xml.rels", presentationRels(n));
  zip.addFile("ppt/presProps.xml", part("<p:presentationPr" + namespaces() + "/>"));
  zip.addFile("ppt/theme/theme1.xml", theme(deck));
  zip.addFile("ppt/slideMasters/slideMaster1.xml", slideMaster(deck));
  // Targets are relative to the folder of the part that owns the relationships, hence "../" here
  // and none in the package's root relationships.
  zip.addFile("ppt/slideMasters/_rels/slideMaster1.xml.rels",
              relationships(relationship("rId1", officeRel("slideLayout"), "../slideLayouts/slideLayout1.xml") +
                            relationship("rId2", officeRel("theme"), "../theme/theme1.xml")));
  zip.addFile("ppt/slideLayouts/slideLayout1.xml", slideLayout());
  zip.addFile("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
              relationships(relationship("rId1", officeRel("slideMaster"), "../slideMasters/slideMaster1.xml")));
  // A slide refers to nothing but the layout, so one text serves them all. A slide that used a
  // picture would need a relationships part of its own.
  const std::string slideRels =
      relationships(relationship("rId1", officeRel("slideLayout"), "../slideLayouts/slideLayout1.xml"));
  // File names count from 1 and the deck from 0: slide1.xml is index 0, the title slide, and
  // presentationRels links it as rId2.
  for (std::size_t k = 1; k <= n; ++k) {
    zip.addFile("ppt/slides/slide" + std::to_string(k) + ".xml", slideXML(deck.slides[k - 1], k - 1, deck));
    zip.addFile("ppt/slides/_rels/slide" + std::to_string(k) + ".xml.rels", slideRels);
  }
  return zip.finalized();
}

}  // namespace kestro::PptxBuilder
