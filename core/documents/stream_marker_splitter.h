#pragma once
// Cuts streamed prose into what can be typed now and the figures asked for in it. While the
// stream runs, an unfinished marker, or a tail that could be the start of one, is held back
// for the next call; once it has ended nothing is held back (an unfinished marker is then
// typed as plain text rather than lost). One line feed right after a marker is dropped.
//
//   buffer += chunk;
//   auto [pieces, rest] = StreamMarkerSplitter::consume(buffer, /*streamEnded=*/false);
//   buffer = rest;

#include <string>
#include <string_view>
#include <vector>

#include "core/documents/figure_marker.h"

namespace kestro {

namespace StreamMarkerSplitter {

struct Piece {
  enum class Kind { text, figure, droppedMarker };
  Kind kind = Kind::text;
  // text: the prose (never empty); droppedMarker: the marker's inner text as it stood.
  std::string text;
  FigureMarker figure;  // figure only

  static Piece prose(std::string t) { return {Kind::text, std::move(t), {}}; }
  static Piece figureOf(FigureMarker f) { return {Kind::figure, {}, std::move(f)}; }
  static Piece dropped(std::string inner) { return {Kind::droppedMarker, std::move(inner), {}}; }
  friend bool operator==(const Piece&, const Piece&) = default;
};

struct Result {
  std::vector<Piece> pieces;
  std::string remainder;  // always empty once the stream has ended
};

Result consume(std::string_view buffer, bool streamEnded);

}  // namespace StreamMarkerSplitter

}  // namespace kestro
