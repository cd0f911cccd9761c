#pragma once
// The fuzz targets as the replay test sees them: each target's renamed entry point by name.

#include <cstddef>
#include <string>
#include <vector>

namespace kestro::fuzz {

struct Target {
  std::string name;  // "json_fuzz": the file fuzz/json_fuzz.cpp and the folder fuzz/corpus/json_fuzz
  int (*run)(const unsigned char* data, std::size_t size);
};

const std::vector<Target>& targets();

}  // namespace kestro::fuzz
