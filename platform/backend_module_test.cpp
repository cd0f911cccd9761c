/*
 * Checks which path backendModulePath answers, without loading a module. A temporary folder plays
 * the install prefix, and the running test binary plays the program of the build tree.
 */
#include "platform/backend_module.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace kestro::platform {
namespace {

TEST(BackendModulePath, BesideAnInstalledProgramElseInTheBuildTreeOnlyForItsOwnPrograms) {
  QTemporaryDir prefix;
  ASSERT_TRUE(prefix.isValid());
  const std::filesystem::path root = prefix.path().toStdString();
  const std::filesystem::path installedProgram = root / "bin" / "kestro";
  std::error_code ec;
  const std::filesystem::path builtProgram = std::filesystem::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec);

  const std::filesystem::path built = backendModulePath(builtProgram, "libkestro_ocr.so");
  EXPECT_EQ(built.filename(), "libkestro_ocr.so");
  EXPECT_TRUE(built.is_absolute()) << built;
  EXPECT_EQ(built.parent_path().filename(), "kestro");
  // No file exists under the prefix yet, so this answer comes from the last fallback: the
  // installed place, even though nothing is there.
  EXPECT_EQ(backendModulePath(installedProgram, "libkestro_ocr.so"), root / "lib" / "kestro" / "libkestro_ocr.so")
      << "an installed program missing its module never borrows the build tree's";

  // Created only now because the check above needs the file absent. The same path then comes from
  // the regular-file test, which ignores the content.
  std::filesystem::create_directories(root / "lib" / "kestro");
  std::ofstream(root / "lib" / "kestro" / "libkestro_ocr.so") << "module";
  EXPECT_EQ(backendModulePath(installedProgram, "libkestro_ocr.so"), root / "lib" / "kestro" / "libkestro_ocr.so");
}

}  // namespace
}  // namespace kestro::platform
