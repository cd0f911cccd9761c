#pragma once
// New memory record ids: random (version 4) UUIDs in upper-case text form,
// "9F1C2A4E-7B3D-4E21-A0C5-1D2E3F405A6B".

#include <functional>
#include <string>

namespace kestro {

std::string newMemoryID();

// Where a writer takes its new ids from; tests hand in their own sequence.
using MemoryIDSource = std::function<std::string()>;

}  // namespace kestro
