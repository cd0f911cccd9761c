/*
 * Names the XML namespaces and relationship types as compile-time strings. Readers of a package
 * compare them character by character and do not fetch them.
 */
#pragma once
// The ECMA-376 Transitional identifiers the slide-deck and workbook packages name.

#include <string_view>

namespace kestro::OfficeNamespaces {

inline constexpr std::string_view contentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view packageRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
// Serves both as the "r:" namespace and as the stem to which "/slide", "/theme" and the like are
// appended, so it must not end in a slash.
inline constexpr std::string_view relationshipsBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view officeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view drawingML = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view presentationML = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view spreadsheetML = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

}  // namespace kestro::OfficeNamespaces
