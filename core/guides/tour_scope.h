#pragma once
// Whether a screen tour covers a whole document (scrolled through from top to bottom) rather than
// what is visible now.

#include <string_view>

namespace kestro::TourScope {

bool isWholeDocumentTour(std::string_view text);

}  // namespace kestro::TourScope
