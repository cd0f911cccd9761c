#pragma once
// Fixed colours of the display's panels: a listening blue, an error red and a dark two-stop body
// (the reader panel's header and body use them). Made once, on first use.

#include <QColor>

namespace kestro::IslandPalette {

const QColor& listen();
const QColor& error();
const QColor& bodyTop();
const QColor& bodyBottom();

}  // namespace kestro::IslandPalette
