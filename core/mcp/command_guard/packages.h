#pragma once
// What a package runner may be given as a package: a name of its registry, with an optional
// version. Everything else (a URL, a git reference, a file, folder or archive, an alias to one)
// is told by what it is.

#include <string>
#include <string_view>

namespace kestro::command_guard {

// What a package reference that is not a registry name is, as its reason tells it ("a git
// repository", "a URL", "a file, folder or archive", "not a name of the registry").
std::string sourceOf(std::string_view reference);

// A name and version of npm's registry: "pkg", "@scope/pkg", each with "@" and a version, range
// or tag, or an alias ("name@npm:other@1") to one.
bool npmRegistryReference(std::string_view reference);

// A requirement of Python's registry: a name, optional extras, then a version specifier or uv's
// "@1.0" or "@latest".
bool pythonRegistryReference(std::string_view reference);

// A module of Go's proxy, with an optional version.
bool goModuleReference(std::string_view reference);

}  // namespace kestro::command_guard
