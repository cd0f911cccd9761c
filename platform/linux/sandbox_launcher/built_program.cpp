// Writes the system-call filter's program as C++ source (SystemCallFilter::builtProgram), once, where
// the launcher is built: libseccomp takes tens of milliseconds to build a filter that names a few
// hundred calls for three architectures, which every sandboxed command would otherwise wait for.
//
//   kestro-system-call-filter-program OUTPUT.cpp

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/linux/sandbox_launcher/system_call_filter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  std::string failure;
  const std::string program = kestro::SystemCallFilter::program(&failure);
  if (program.empty()) {
    std::fprintf(stderr, "%s: the system-call filter could not be built: %s\n", argv[0], failure.c_str());
    return 1;
  }
  std::string source =
      "// Made by kestro-system-call-filter-program from system_call_filter.cpp's rules.\n"
      "#include \"platform/linux/sandbox_launcher/system_call_filter.h\"\n\n"
      "namespace kestro::SystemCallFilter {\n\n"
      "std::string_view builtProgram() {\n"
      "  static constexpr unsigned char bytes[] = {";
  for (std::size_t i = 0; i < program.size(); ++i) {
    if (i % 16 == 0) source += "\n     ";
    source += " " + std::to_string(static_cast<unsigned char>(program[i])) + ",";
  }
  source += "\n  };\n  return {reinterpret_cast<const char*>(bytes), sizeof bytes};\n}\n\n}  // namespace kestro::SystemCallFilter\n";
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << source;
  return out.good() ? 0 : 1;
}
