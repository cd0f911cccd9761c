/*
 * Checks the deck builder through its three public calls: outlines go through `parse`, the
 * resulting slides through `slideXML`, and one deck through `build`, whose zip is then read back
 * part by part. `deckOf` supplies the decks where parsing should succeed; `has` and `box` look for
 * fragments of the XML. One slide is compared whole and the others by fragments carrying
 * positions, ids, colours and escaping, so a deliberate layout change means recomputing the
 * numbers here.
 */
#include "core/documents/pptx_builder.h"

#include <gtest/gtest.h>

#include "core/documents/zip_test_support.h"

namespace kestro {
namespace {

using namespace std::chrono;
using PptxBuilder::Deck;

// EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
// function returning a Deck. The empty deck on failure keeps `std::get` from throwing.
Deck deckOf(std::string_view outline) {
  auto parsed = PptxBuilder::parse(outline);
  EXPECT_TRUE(std::holds_alternative<Deck>(parsed)) << outline;
  return std::holds_alternative<Deck>(parsed) ? std::get<Deck>(parsed) : Deck{};
}

bool has(const std::string& xml, const std::string& piece) { return xml.find(piece) != std::string::npos; }

// Builds the XML from a text box's `cNvPr` up to its `ext`, so one search ties id, name, position
// and size to the same shape. It ends before `xfrm` closes; a whole-slide comparison has to go on
// from there.
std::string box(int id, const std::string& name, long x, long y, long cx, long cy) {
  return "<p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + name + "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr>"
         "<p:spPr><a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" +
         std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/>";
}

TEST(PptxBuilder, OutlinesAndTheirRefusals) {
  // A bare number gets the same message as broken text. One entry that is not an object refuses
  // the whole array, even beside a good slide.
  const std::pair<std::string, std::string> refused[] = {
      {"not json", "deck outline is not valid JSON"},
      {"42", "deck outline is not valid JSON"},
      {"[{\"title\":\"a\"}, 3]", "deck outline must be a slides array or an object with a 'slides' array"},
  };
  for (const auto& [outline, message] : refused)
    EXPECT_EQ(std::get<PptxBuilder::BuildError>(PptxBuilder::parse(outline)).message, message) << outline;

  // Unlike a stray array entry, a `slides` value that is not an array gives an empty deck and no
  // error.
  EXPECT_TRUE(deckOf("{\"slides\": 3}").slides.empty());
  EXPECT_TRUE(deckOf("{\"slides\": [{\"subtitle\": \"only\"}]}").slides.empty());

  // Colours are trimmed, lose a leading # and become upper case. The three-digit form is not
  // expanded: #123 leaves the default background in place.
  const Deck colours = deckOf(R"({"accent":"  #ff7a0b\t","bg":"#123","slides":[{"title":"T"}]})");
  EXPECT_EQ(colours.accentHex, "FF7A0B");
  EXPECT_EQ(colours.backgroundHex, "0E0F13");
  EXPECT_EQ(deckOf(R"({"background":"202020","bg":"303030","slides":[{"title":"T"}]})").backgroundHex, "202020");

  // A single string serves as a one-item bullet list, but an array holding a number is unusable as
  // a whole, so the "a" beside the 2 does not rescue the second entry.
  const Deck fields = deckOf(R"([{"title":"  T ","subtitle":"  ","bullets":"one text","visual":"  ","stat":"9"},
      {"title":"","bullets":["a", 2]},
      {"bullets":[" x ",""," y"],"visual":7,"stat":" 42% ",
       "cards":[{"stat":"","value":"42%"},{"stat":5},{"label":"x"},{"stat":"1","label":" "},{"stat":"2"},{"stat":"3"},{"stat":"4"}],
       "columns":[{"title":" Pros "},{"heading":"","bullets":[]},{"bullets":["b"]},{"heading":"c"},{"heading":"d"}]}])");
  ASSERT_EQ(fields.slides.size(), 2u);  // the second has only an empty title and unusable bullets
  EXPECT_EQ(fields.slides[0].title, "  T ");
  EXPECT_EQ(fields.slides[0].subtitle, std::nullopt);
  EXPECT_EQ(fields.slides[0].bullets, std::vector<std::string>{"one text"});
  EXPECT_EQ(fields.slides[0].visual, std::nullopt);  // a blank visual does not fall back to stat
  const PptxBuilder::Slide& rich = fields.slides[1];
  EXPECT_EQ(rich.bullets, (std::vector<std::string>{"x", "y"}));
  // A visual of the wrong type, here the number 7, does give way to `stat`.
  EXPECT_EQ(rich.visual, "42%");
  // The limit counts usable cards, not entries: seven come in, the numeric stat and the lone label
  // fall out, and of 42%, 1, 2, 3, 4 the last is cut.
  ASSERT_EQ(rich.cards.size(), 4u);
  EXPECT_EQ(rich.cards[0], (PptxBuilder::Card{"42%", std::nullopt}));
  EXPECT_EQ(rich.cards[1], (PptxBuilder::Card{"1", std::nullopt}));
  EXPECT_EQ(rich.cards[3].stat, "3");
  // The entry with neither heading nor bullets is dropped before the limit of three applies, so c
  // still gets in and only d is cut.
  ASSERT_EQ(rich.columns.size(), 3u);
  EXPECT_EQ(rich.columns[0].heading, "Pros");
  EXPECT_EQ(rich.columns[1].bullets, std::vector<std::string>{"b"});
  EXPECT_EQ(rich.columns[2].heading, "c");
}

TEST(PptxBuilder, TitleAndContentSlidesByteExact) {
  const Deck deck = deckOf(R"([{"title":"R&D <2>"},{"title":"Plan","bullets":["a \"b\"","c\nd","e"]}])");
  const std::string title = PptxBuilder::slideXML(deck.slides[0], 0, deck);
  const std::string group =
      "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" "
      "y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";
  // Attribute order and spacing count too. Without a subtitle the shapes end at id 3; id 1 belongs
  // to the group around them.
  EXPECT_EQ(title,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<p:sld "
            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
            "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:bg><p:bgPr><a:solidFill>"
            "<a:srgbClr val=\"0E0F13\"/></a:solidFill><a:effectLst/></p:bgPr></p:bg><p:spTree>" + group +
            "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Accent\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>"
            "<a:off x=\"685800\" y=\"3200400\"/><a:ext cx=\"1600200\" cy=\"68580\"/></a:xfrm><a:prstGeom prst=\"rect\">"
            "<a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val=\"FF7A4D\"/></a:solidFill><a:ln><a:noFill/></a:ln>"
            "</p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp>"
            "<p:sp><p:nvSpPr>" + box(3, "Title", 685800, 2400300, 10820400, 1371600) +
            "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr><p:txBody><a:bodyPr "
            "wrap=\"square\" rtlCol=\"0\"><a:normAutofit/></a:bodyPr><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" "
            "sz=\"5400\" b=\"1\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"FFFFFF\"/></a:solidFill><a:latin "
            "typeface=\"+mn-lt\"/></a:rPr><a:t>R&amp;D &lt;2&gt;</a:t></a:r></a:p></p:txBody></p:sp>"
            "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>");

  const std::string content = PptxBuilder::slideXML(deck.slides[1], 1, deck);
  EXPECT_TRUE(has(content, "<a:off x=\"685800\" y=\"1752600\"/>"));
  EXPECT_TRUE(has(content, box(4, "Body", 685800, 2057400, 10820400, 4343400)));
  // The left margin and the equal negative indent make a hanging bullet: the mark sits at the box
  // edge and wrapped lines align with the text.
  EXPECT_TRUE(has(content, "<a:p><a:pPr marL=\"342900\" indent=\"-342900\"><a:spcBef><a:spcPts val=\"600\"/></a:spcBef>"
                           "<a:buClr><a:srgbClr val=\"FF7A4D\"/></a:buClr><a:buChar char=\"\u2022\"/></a:pPr><a:r><a:rPr "
                           "lang=\"en-US\" sz=\"2000\" b=\"0\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"C7CAD1\"/>"));
  EXPECT_TRUE(has(content, "<a:t>a &quot;b&quot;</a:t>"));
  // A line feed inside a bullet stays in its text run and does not start a new paragraph.
  EXPECT_TRUE(has(content, "<a:t>c\nd</a:t>"));
  // Characters XML cannot hold are dropped rather than breaking the package.
  const Deck odd = deckOf("[{\"title\":\"bell\\u0007 tab\\t\"}]");
  // XML 1.0 allows a tab but not U+0007, so the tab survives, even at the end, since titles are
  // not trimmed.
  EXPECT_TRUE(has(PptxBuilder::slideXML(odd.slides[0], 0, odd), "<a:t>bell tab\t</a:t>"));
}

TEST(PptxBuilder, ColumnsCardsBulletsAndCallouts) {
  // The first entry just takes up index 0, the title slide layout, so the content cases start at
  // index 1.
  const Deck deck = deckOf(R"({"slides":[{"title":"0"},
      {"title":"two","columns":[{"heading":"A","bullets":["x"]},{"bullets":["y"]}],"cards":[{"stat":"1"}]},
      {"title":"three","columns":[{"heading":"A"},{"heading":"B"},{"heading":"C"}]},
      {"title":"cards","subtitle":"s","cards":[{"stat":"1","label":"l"},{"stat":"2"},{"stat":"3"}],"bullets":["b"]},
      {"title":"four","cards":[{"stat":"1"},{"stat":"2"},{"stat":"3"},{"stat":"4"},{"stat":"5"}]},
      {"title":"both","bullets":["b"],"visual":"V"},
      {"title":"call","visual":"99%"}]})");
  ASSERT_EQ(deck.slides.size(), 7u);
  const std::string two = PptxBuilder::slideXML(deck.slides[1], 1, deck);
  // Two columns share the width around one gap of 342900: (10820400 - 342900) / 2 = 5238750, and
  // the second starts at 685800 + 5238750 + 342900 = 6267450. Three columns have two gaps, which
  // gives the 3378200 below.
  EXPECT_TRUE(has(two, box(4, "Column1", 685800, 2057400, 5238750, 4343400)));
  EXPECT_TRUE(has(two, box(5, "Column2", 6267450, 2057400, 5238750, 4343400)));
  // Columns take precedence over cards on the same slide.
  EXPECT_FALSE(has(two, "CardTile"));
  EXPECT_TRUE(has(two, "<a:rPr lang=\"en-US\" sz=\"1600\" b=\"1\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"FF7A4D\"/>"));
  EXPECT_TRUE(has(PptxBuilder::slideXML(deck.slides[2], 2, deck), "<a:ext cx=\"3378200\""));

  const std::string cards = PptxBuilder::slideXML(deck.slides[3], 3, deck);
  // Shape ids must be unique within a slide, so they run on across kinds: 2 accent bar, 3 title, 4
  // subtitle, 5 to 10 a tile and a text for each card, 11 the bullets.
  for (int id = 2; id <= 11; ++id) EXPECT_TRUE(has(cards, "<p:cNvPr id=\"" + std::to_string(id) + "\"")) << id;
  EXPECT_TRUE(has(cards, "<p:cNvPr id=\"5\" name=\"CardTile1\"/>"));
  EXPECT_TRUE(has(cards, "<p:cNvPr id=\"10\" name=\"CardText3\"/>"));
  // The subtitle lowers the content top from 2057400 to 2557400. The 2057400 added here is a
  // card's height of 1828800 plus a gap of 228600. The bullets get what is left above the
  // unchanged bottom edge: 6400800 - 4614800 = 1786000.
  EXPECT_TRUE(has(cards, box(11, "Body", 685800, 2557400 + 2057400, 10820400, 4343400 - 2557400)));
  // Tile colours follow the background 0E0F13: the fill is 12 higher in each channel (0E to 1A),
  // the border 28 higher (0E to 2A).
  EXPECT_TRUE(has(cards, "<a:srgbClr val=\"1A1B1F\"/></a:solidFill><a:ln w=\"12700\"><a:solidFill><a:srgbClr "
                         "val=\"2A2B2F\"/>"));
  EXPECT_TRUE(has(cards, "rtlCol=\"0\" anchor=\"ctr\">"));

  const std::string four = PptxBuilder::slideXML(deck.slides[4], 4, deck);
  // Three gaps of 228600 lie between four cards: (10820400 - 3 * 228600) / 4 = 2533650. `parse`
  // has already cut the fifth.
  EXPECT_TRUE(has(four, "<a:ext cx=\"2533650\" cy=\"1828800\"/>"));
  EXPECT_FALSE(has(four, "CardTile5"));
  const std::string both = PptxBuilder::slideXML(deck.slides[5], 5, deck);
  EXPECT_TRUE(has(both, "name=\"Body\""));
  EXPECT_FALSE(has(both, "Callout"));
  EXPECT_TRUE(has(PptxBuilder::slideXML(deck.slides[6], 6, deck),
                  box(4, "Callout", 685800, 2895600, 10820400, 2286000)));
}

TEST(PptxBuilder, PackageOfThreeSlides) {
  const Deck deck = deckOf(R"({"background":"202020","slides":[{"title":"a"},{"title":"b"},{"title":"c"}]})");
  const std::string bytes = PptxBuilder::build(deck, sys_days{2026y / March / 5} + 14h + 7min + 9s);
  const auto entries = testing::storedZipEntries(bytes);
  std::vector<std::string> names;
  for (const auto& [name, data] : entries) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
                       "ppt/presentation.xml", "ppt/_rels/presentation.xml.rels", "ppt/presProps.xml",
                       "ppt/theme/theme1.xml", "ppt/slideMasters/slideMaster1.xml",
                       "ppt/slideMasters/_rels/slideMaster1.xml.rels", "ppt/slideLayouts/slideLayout1.xml",
                       "ppt/slideLayouts/_rels/slideLayout1.xml.rels", "ppt/slides/slide1.xml",
                       "ppt/slides/_rels/slide1.xml.rels", "ppt/slides/slide2.xml", "ppt/slides/_rels/slide2.xml.rels",
                       "ppt/slides/slide3.xml", "ppt/slides/_rels/slide3.xml.rels"}));
  const std::string presentation = testing::storedZipEntry(bytes, "ppt/presentation.xml");
  // Slide ids start at 256, the lowest value the format allows.
  EXPECT_TRUE(has(presentation, "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"257\" r:id=\"rId3\"/>"
                                "<p:sldId id=\"258\" r:id=\"rId4\"/></p:sldIdLst>"));
  const std::string rels = testing::storedZipEntry(bytes, "ppt/_rels/presentation.xml.rels");
  // The theme's relationship follows the slides, so its number depends on the deck: three slides
  // hold rId2 to rId4 and the theme gets rId5.
  EXPECT_TRUE(has(rels, "<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                        "relationships/theme\" Target=\"theme/theme1.xml\"/><Relationship Id=\"rId6\""));
  EXPECT_TRUE(has(testing::storedZipEntry(bytes, "docProps/app.xml"), "<Slides>3</Slides>"));
  const std::string core = testing::storedZipEntry(bytes, "docProps/core.xml");
  // One `now` fills both stamps, in UTC and with single digits padded.
  EXPECT_TRUE(has(core, "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2026-03-05T14:07:09Z</dcterms:created>"
                        "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2026-03-05T14:07:09Z</dcterms:modified>"));
  EXPECT_TRUE(has(testing::storedZipEntry(bytes, "ppt/slideMasters/slideMaster1.xml"), "<a:srgbClr val=\"202020\"/>"));
  EXPECT_TRUE(has(testing::storedZipEntry(bytes, "ppt/theme/theme1.xml"), "<a:dk1><a:srgbClr val=\"202020\"/></a:dk1>"));
  EXPECT_TRUE(has(testing::storedZipEntry(bytes, "ppt/slides/slide3.xml"), "<a:srgbClr val=\"202020\"/>"));
  for (const auto& [name, data] : entries) {
    EXPECT_TRUE(data.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<")) << name;
    // The XML declaration takes 55 bytes, so its line feed is at 55 and the next tag opens at 56;
    // searching from 57 finds a second line feed. The titles here hold none, though slide text
    // may.
    EXPECT_EQ(data.find('\n', 57), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace kestro
