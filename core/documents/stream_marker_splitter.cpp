#include "core/documents/stream_marker_splitter.h"

#include "core/text/text.h"

namespace kestro::StreamMarkerSplitter {

namespace {

// Where the longest tail of `rest` that the prefix begins with starts (at most one character
// shorter than the prefix), by whole characters; npos when none does.
std::size_t partialPrefixTail(std::string_view rest, std::string_view prefix) {
  const std::size_t longest = std::min(prefix.size() - 1, rest.size());
  for (std::size_t k = longest; k >= 1; --k) {
    // The prefix is ASCII: k characters of it are k bytes.
    if (rest.substr(rest.size() - k) != prefix.substr(0, k)) continue;
    if (text::suffix(rest, k) == prefix.substr(0, k)) return rest.size() - k;
  }
  return std::string_view::npos;
}

}  // namespace

Result consume(std::string_view buffer, bool streamEnded) {
  Result out;
  std::string_view rest = buffer;
  const auto emit = [&](std::string_view prose) {
    if (!prose.empty()) out.pieces.push_back(Piece::prose(std::string(prose)));
  };
  while (!rest.empty()) {
    const std::size_t start = rest.find(FigureMarker::markerPrefix);
    if (start == std::string_view::npos) {
      const std::size_t tail = streamEnded ? std::string_view::npos : partialPrefixTail(rest, FigureMarker::markerPrefix);
      if (tail != std::string_view::npos) {
        emit(rest.substr(0, tail));
        out.remainder = std::string(rest.substr(tail));
        return out;
      }
      emit(rest);
      return out;
    }
    emit(rest.substr(0, start));
    const std::size_t innerStart = start + FigureMarker::markerPrefix.size();
    const std::size_t end = rest.find(FigureMarker::markerSuffix, innerStart);
    if (end == std::string_view::npos) {
      if (streamEnded) emit(rest.substr(start));
      else out.remainder = std::string(rest.substr(start));
      return out;
    }
    const std::string_view inner = rest.substr(innerStart, end - innerStart);
    if (auto figure = FigureMarker::parse(inner)) out.pieces.push_back(Piece::figureOf(std::move(*figure)));
    else out.pieces.push_back(Piece::dropped(std::string(inner)));
    rest = rest.substr(end + FigureMarker::markerSuffix.size());
    if (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
  }
  return out;
}

}  // namespace kestro::StreamMarkerSplitter
