#include "app/logs/debug_file_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"
#include "core/text/text.h"

namespace {

using kestro::DebugFileLog;
namespace fs = std::filesystem;

// Points XDG_RUNTIME_DIR at a folder of the home for one test and restores it afterwards.
class DebugFileLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previous_ = old;
    runtime = home.path() / "run";
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  void TearDown() override {
    if (previous_) ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }

  kestro::testing::TempHome home;
  fs::path runtime;

 private:
  std::optional<std::string> previous_;
};

TEST(DebugFileLine, SecondsWithTheirFractionThenTheLine) {
  using namespace std::chrono;
  EXPECT_EQ(DebugFileLog::renderLine(kestro::WallTime(milliseconds(1700000000250)), "hello"), "1700000000.25 hello");
  EXPECT_EQ(DebugFileLog::renderLine(kestro::WallTime(seconds(1700000000)), "x y"), "1700000000.0 x y");
  EXPECT_EQ(DebugFileLog::renderLine(kestro::WallTime(microseconds(1700000000123456)), ""), "1700000000.123456 ");
}

TEST_F(DebugFileLogTest, LivesInThePrivateRuntimeFolderCreated0600) {
  const fs::path file = runtime / "kestro-realtime.log";
  EXPECT_EQ(DebugFileLog::fileURL(), file);
  DebugFileLog::append("first");
  DebugFileLog::append("second");
  auto content = kestro::fs::readFile(file);
  ASSERT_TRUE(content);
  auto lines = kestro::text::split(*content, '\n');
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(kestro::text::endsWith(lines[0], " first"));
  EXPECT_TRUE(kestro::text::endsWith(lines[1], " second"));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DebugFileLogTest, RefusesASymbolicLink) {
  const fs::path victim = home.path() / "victim.txt";
  ASSERT_FALSE(kestro::fs::writeAtomically(victim, "keep\n"));
  fs::create_symlink(victim, runtime / "kestro-realtime.log");
  ::testing::internal::CaptureStderr();
  DebugFileLog::append("the user's words");
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(kestro::fs::readFile(victim), "keep\n");
  // The link itself is moved out of the way (and reported); the line goes to a file of its own.
  EXPECT_FALSE(fs::is_symlink(runtime / "kestro-realtime.log"));
  EXPECT_NE(report.find("symbolic link"), std::string::npos) << report;
  EXPECT_NE(kestro::fs::readFile(runtime / "kestro-realtime.log").value_or("").find("the user's words"),
            std::string::npos);
}

TEST_F(DebugFileLogTest, FallsBackToTheSupportFolderWhenTheRuntimeFolderIsNotPrivate) {
  ::chmod(runtime.c_str(), 0755);
  EXPECT_EQ(DebugFileLog::fileURL(), home.path() / "kestro-realtime.log");
  ::chmod(runtime.c_str(), 0700);
  fs::create_directory_symlink(runtime, home.path() / "link");
  EXPECT_FALSE(kestro::usableRuntimeFolder((home.path() / "link").c_str()));
  EXPECT_FALSE(kestro::usableRuntimeFolder("run/user/1000"));
  EXPECT_FALSE(kestro::usableRuntimeFolder(nullptr));
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(DebugFileLog::fileURL(), home.path() / "kestro-realtime.log");
  DebugFileLog::append("fallback");
  EXPECT_TRUE(fs::exists(home.path() / "kestro-realtime.log"));
}

}  // namespace
