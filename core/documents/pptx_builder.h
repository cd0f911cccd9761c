#pragma once
// Slide decks from the outline a language model writes (a small JSON document): the deck records,
// reading the outline, one slide's XML (a dark 16:9 canvas, an accent bar, a title, an optional
// subtitle and one kind of content: columns, stat cards with optional bullets, a bullet list or
// one large callout) and the whole .pptx package around the slides. Lengths in EMU, font sizes
// in hundredths of a point, colours as six upper-case hex digits. Pure apart from the time
// stamp the caller passes to `build`.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestro::PptxBuilder {

struct Card {
  std::string stat;                  // trimmed, never empty
  std::optional<std::string> label;  // trimmed, absent when empty
  friend bool operator==(const Card&, const Card&) = default;
};

struct Column {
  std::optional<std::string> heading;  // trimmed, absent when empty
  std::vector<std::string> bullets;    // a column has a heading or at least one bullet
  friend bool operator==(const Column&, const Column&) = default;
};

struct Slide {
  std::string title;  // possibly empty, not trimmed
  std::optional<std::string> subtitle;
  std::vector<std::string> bullets;
  std::optional<std::string> visual;  // a short statement or figure shown large
  std::vector<Card> cards;            // at most 4
  std::vector<Column> columns;        // at most 3
  friend bool operator==(const Slide&, const Slide&) = default;
};

struct Deck {
  std::vector<Slide> slides;
  std::string accentHex = "FF7A4D";
  std::string backgroundHex = "0E0F13";
  std::string titleHex = "FFFFFF";
  std::string bodyHex = "C7CAD1";
  friend bool operator==(const Deck&, const Deck&) = default;
};

struct BuildError {
  std::string message;
  friend bool operator==(const BuildError&, const BuildError&) = default;
};

// A deck (possibly without slides) or "deck outline is not valid JSON" / "deck outline must be
// a slides array or an object with a 'slides' array".
std::variant<Deck, BuildError> parse(std::string_view outline);

// The slide part of the slide at `index` (from 0; 0 is the title slide).
std::string slideXML(const Slide& slide, std::size_t index, const Deck& deck);

// The .pptx bytes of a deck with at least one slide; `now` stamps the core properties.
std::string build(const Deck& deck, std::chrono::system_clock::time_point now);

}  // namespace kestro::PptxBuilder
