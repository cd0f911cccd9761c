#pragma once
// The display's button and chip fills: vertical two-stop gradients from the top edge of whatever
// they fill to its bottom edge (object-relative, so one gradient serves every size). Made once,
// on first use.

#include <QLinearGradient>

namespace kestro::DovoriChrome {

// The send button, the proactive chip's main button, the "Yes" of a confirmation.
const QLinearGradient& primaryFill();
// The proactive chip's second button.
const QLinearGradient& secondaryFill();
// The "No" of a confirmation.
const QLinearGradient& dangerFill();

}  // namespace kestro::DovoriChrome
