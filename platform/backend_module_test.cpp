#include "platform/backend_module.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace kestro::platform {
namespace {

TEST(BackendModulePath, BesideAnInstalledProgramElseInTheBuildTree) {
  QTemporaryDir prefix;
  ASSERT_TRUE(prefix.isValid());
  const std::filesystem::path root = prefix.path().toStdString();
  const std::filesystem::path program = root / "bin" / "kestro";

  const std::filesystem::path built = backendModulePath(program, "libkestro_ocr.so");
  EXPECT_EQ(built.filename(), "libkestro_ocr.so");
  EXPECT_TRUE(built.is_absolute()) << built;
  EXPECT_EQ(built.string().rfind(root.string(), 0), std::string::npos) << "nothing is installed beside it yet";

  std::filesystem::create_directories(root / "lib" / "kestro");
  std::ofstream(root / "lib" / "kestro" / "libkestro_ocr.so") << "module";
  EXPECT_EQ(backendModulePath(program, "libkestro_ocr.so"), root / "lib" / "kestro" / "libkestro_ocr.so");
  EXPECT_EQ(backendModulePath(program, "libkestro_speech.so"), built.parent_path() / "libkestro_speech.so")
      << "only what is installed is taken from there";
}

}  // namespace
}  // namespace kestro::platform
