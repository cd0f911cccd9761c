/*
 * Tests the marker reader first and then the splitter that relies on it. `FigureMarker::parse`
 * gets bare inner text, to show its keys, how it infers a kind and how it reads numbers. `consume`
 * gets whole buffers, to show which text is released, what is held back and how a caller joins the
 * remainder with the next chunk.
 */
#include <gtest/gtest.h>

#include "core/documents/stream_marker_splitter.h"

namespace kestro {
namespace {

using StreamMarkerSplitter::Piece;
using StreamMarkerSplitter::consume;

TEST(FigureMarker, ReadsTheFieldsOfEachKind) {
  auto bar = FigureMarker::parse("kind=bar; title=Sales; labels=Q1,Q2,Q3; values=10,12.5,9");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->kind, FigureMarker::Kind::bar);
  EXPECT_EQ(bar->title, "Sales");
  EXPECT_EQ(bar->labels, (std::vector<std::string>{"Q1", "Q2", "Q3"}));
  EXPECT_EQ(bar->values, (std::vector<double>{10, 12.5, 9}));

  // `type` serves as `kind`, and its value is read without regard to case. Labels alone are enough
  // for a timeline.
  auto timeline = FigureMarker::parse(" type=Timeline; labels=1990,2000");
  ASSERT_TRUE(timeline);
  EXPECT_EQ(timeline->kind, FigureMarker::Kind::timeline);
  EXPECT_TRUE(timeline->events.empty());

  // Only ">" separates steps: the hyphens of "->" stay with the step before.
  auto flow = FigureMarker::parse("kind=flow; steps=Plan -> Build -> Ship");
  ASSERT_TRUE(flow);
  EXPECT_EQ(flow->steps, (std::vector<std::string>{"Plan -", "Build -", "Ship"}));

  // No kind is given: `search` makes this a photo, and its text lands in `query`.
  auto photo = FigureMarker::parse("search=Golden Gate Bridge; caption=The bridge at dusk");
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->kind, FigureMarker::Kind::photo);
  EXPECT_EQ(photo->query, "Golden Gate Bridge");
  EXPECT_EQ(photo->caption, "The bridge at dusk");

  // Later keys replace earlier ones; keys are case-insensitive; "=" may appear in a value.
  auto later = FigureMarker::parse("KIND=line; labels=a,b; values=1,2; title=x=y; Title=Final = yes");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->kind, FigureMarker::Kind::line);
  EXPECT_EQ(later->title, "Final = yes");
}

TEST(FigureMarker, InfersOrRejects) {
  struct Case {
    const char* inner;
    std::optional<FigureMarker::Kind> kind;  // nothing: dropped
  };
  // A known kind does not save a marker whose data falls short, and an unknown one such as pie
  // does not sink a marker whose data is enough. One label is too few for a bar or a timeline, and
  // one step is too few for a flow.
  const Case cases[] = {
      {"kind=bar; title=Sales; labels=Q1; values=10,12.5,9", std::nullopt},  // one label
      {"kind=pie; labels=A,B; values=1,2", FigureMarker::Kind::bar},            // inferred from the values
      {"labels=A,B; events=x", FigureMarker::Kind::timeline},
      {"events=x; labels=A", std::nullopt},
      {"steps=one", std::nullopt},
      {"kind=photo; query=", std::nullopt},
      {"photo=Eiffel Tower", FigureMarker::Kind::photo},
      {"", std::nullopt},
      {"title=Nothing else", std::nullopt},
      {"query=; search=Ignored", std::nullopt},  // the first key present wins, even empty
  };
  for (const auto& c : cases) {
    auto figure = FigureMarker::parse(c.inner);
    EXPECT_EQ(figure.has_value(), c.kind.has_value()) << c.inner;
    if (figure && c.kind) EXPECT_EQ(figure->kind, *c.kind) << c.inner;
  }
}

TEST(FigureMarker, NumbersToleratePercentCurrencyAndUnderscores) {
  // The unreadable n/a is skipped, not read as zero, so five labels end up with four values and
  // the figure is still accepted.
  auto figure = FigureMarker::parse("labels=a,b,c,d,e; values=4.6%, $5, 1_000, n/a, 1e3");
  ASSERT_TRUE(figure);
  EXPECT_EQ(figure->values, (std::vector<double>{4.6, 5, 1000, 1000}));
  // The comma separates values even here, so 1,234 is two numbers and not a thousands group.
  auto grouped = FigureMarker::parse("labels=a,b; values=1,234");
  ASSERT_TRUE(grouped);
  EXPECT_EQ(grouped->values, (std::vector<double>{1, 234}));
}

std::vector<Piece> prose(std::initializer_list<const char*> texts) {
  std::vector<Piece> out;
  for (const char* t : texts) out.push_back(Piece::prose(t));
  return out;
}

TEST(StreamMarkerSplitter, HoldsBackWhatCouldStillBecomeAMarker) {
  struct Case {
    const char* buffer;
    bool ended;
    std::vector<Piece> pieces;
    const char* remainder;
  };
  // The longest tail that could begin a marker is held back, down to a single bracket. Matching is
  // case-sensitive, so the lower-case marker passes at once. At the end of the stream an
  // unfinished marker comes out as its own piece, not joined to the prose before it.
  const Case cases[] = {
      {"", false, {}, ""},
      {"", true, {}, ""},
      {"Hello [[FIG", false, prose({"Hello "}), "[[FIG"},
      {"Hello [[FIG", true, prose({"Hello [[FIG"}), ""},
      {"Costs [", false, prose({"Costs "}), "["},
      {"lower [[figure", false, prose({"lower [[figure"}), ""},
      {"Before [[FIGURE: kind=bar; labels=a", false, prose({"Before "}), "[[FIGURE: kind=bar; labels=a"},
      {"Before [[FIGURE: kind=bar", true, prose({"Before ", "[[FIGURE: kind=bar"}), ""},
      {"]] is text, [[FIGURE:]]", true, {Piece::prose("]] is text, "), Piece::dropped("")}, ""},
  };
  for (const auto& c : cases) {
    const auto result = consume(c.buffer, c.ended);
    EXPECT_EQ(result.pieces, c.pieces) << c.buffer;
    EXPECT_EQ(result.remainder, c.remainder) << c.buffer;
  }
}

TEST(StreamMarkerSplitter, AMarkerSplitAcrossChunksComesOutOnceWhole) {
  std::string buffer = "Intro text [[FIGURE: kind=bar; labels=Q1,Q2; val";
  auto first = consume(buffer, false);
  EXPECT_EQ(first.pieces, prose({"Intro text "}));
  // The buffer is replaced by the remainder plus the new chunk, not appended to: the intro has
  // already been given out and would otherwise appear twice.
  buffer = first.remainder + "ues=1,2]]\nAfter.\n";
  auto second = consume(buffer, true);
  ASSERT_EQ(second.pieces.size(), 2u);
  EXPECT_EQ(second.pieces[0].kind, Piece::Kind::figure);
  EXPECT_EQ(second.pieces[0].figure.values, (std::vector<double>{1, 2}));
  EXPECT_EQ(second.pieces[1], Piece::prose("After.\n"));  // one line feed after the marker dropped
  EXPECT_EQ(second.remainder, "");
}

TEST(StreamMarkerSplitter, TwoMarkersInOneChunkKeepTheirOrder) {
  // Of the two line feeds after the first marker, one is dropped and the other opens the next
  // prose piece.
  const auto result = consume("A [[FIGURE: steps=a>b]]\n\nB [[FIGURE: kind=nope]]\r\nC", false);
  ASSERT_EQ(result.pieces.size(), 5u);
  EXPECT_EQ(result.pieces[0], Piece::prose("A "));
  EXPECT_EQ(result.pieces[1].kind, Piece::Kind::figure);
  EXPECT_EQ(result.pieces[1].figure.kind, FigureMarker::Kind::flow);
  EXPECT_EQ(result.pieces[2], Piece::prose("\nB "));
  // The inner text starts right after the colon, so its leading space is kept.
  EXPECT_EQ(result.pieces[3], Piece::dropped(" kind=nope"));
  EXPECT_EQ(result.pieces[4], Piece::prose("\r\nC"));  // a CR LF pair is not the dropped line feed
}

}  // namespace
}  // namespace kestro
