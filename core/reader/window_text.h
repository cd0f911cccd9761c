#pragma once
// The rules of reading the text a window shows through the accessibility interface (the
// fallback source of the smart reader when there is no article and no PDF): which roles carry
// text, how far the walk goes, and how the strings it gathered become one text. The walk itself
// is WindowTextReader (app/reader).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::WindowText {

inline constexpr int kMaxVisitedElements = 8'000;
inline constexpr std::size_t kMaxCharacters = 120'000;
// A window whose assembled text is shorter than this has nothing to read.
inline constexpr std::size_t kMinCharacters = 40;
// The name used for an application without one.
inline constexpr std::string_view kUnnamedApplication = "the open app";

// "AXStaticText", "AXTextArea", "AXTextField": the roles whose value (else title) is read.
bool isTextRole(std::string_view role);

// Each string trimmed; blank ones and a repeat of the string just taken dropped; the rest joined
// with line feeds and cut to the first 120,000 characters.
std::string assemble(const std::vector<std::string>& collected);

}  // namespace kestro::WindowText
