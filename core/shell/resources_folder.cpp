/*
 * Picks the resources folder from the environment or a default fixed at build time, without
 * checking that it exists.
 */
#include "core/shell/resources_folder.h"

#include <cstdlib>

#ifndef KESTRO_DEFAULT_RESOURCES_DIR
#define KESTRO_DEFAULT_RESOURCES_DIR "resources"
#endif

namespace kestro {

std::filesystem::path resourcesFolder() {
  if (const char* dir = std::getenv("KESTRO_RESOURCES_DIR"); dir != nullptr && *dir != '\0') return dir;
  return KESTRO_DEFAULT_RESOURCES_DIR;
}

}  // namespace kestro
