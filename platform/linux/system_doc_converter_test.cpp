// The converters for real: pandoc and headless LibreOffice started by the test, each run in a
// scratch folder (and a LibreOffice profile) inside the test's temporary home.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/testing/event_loop.h"
#include "app/testing/fake_program.h"
#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"
#include "platform/doc_converter.h"

namespace kestro::platform {
namespace {

namespace fs = std::filesystem;
using kestro::fs::readFile;
using testing::runTask;
using namespace std::chrono_literals;

constexpr std::chrono::seconds kLibreOfficeOnABusyMachine{120};

class SystemDocConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureCoreApplication();
    scratch_ = home_.path() / "scratch";
    fs::create_directories(scratch_);
    html_ = (home_.path() / "kestro-doc-1.html").string();
    std::ofstream(html_) << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Document</title></head><body>"
                            "<h1>Quarterly plan</h1><p>Revenue grew in the caf\u00e9 line.</p></body></html>";
  }
  std::unique_ptr<DocConverter> converter(SystemDocConverterOptions options = {}) {
    options.scratchRoot = scratch_.string();
    return makeSystemDocConverter(std::move(options));
  }
  static void requireProgram(const char* path) {
    if (::access(path, X_OK) != 0) GTEST_SKIP() << path << " is not installed";
  }

  testing::TempHome home_;
  fs::path scratch_;
  std::string html_;
};

TEST_F(SystemDocConverterTest, PandocAndLibreOfficeMakeEachFormatAndReadItBack) {
  requireProgram("/usr/bin/pandoc");
  requireProgram("/usr/bin/soffice");
  // LibreOffice's first start in each run's fresh profile takes a busy machine past the
  // program's minute; its time limit has a test of its own below.
  SystemDocConverterOptions generous;
  generous.timeLimit = kLibreOfficeOnABusyMachine;
  auto system = converter(generous);
  const std::string docx = (home_.path() / "a.docx").string();
  const std::string rtf = (home_.path() / "a.rtf").string();
  const std::string doc = (home_.path() / "a.doc").string();
  EXPECT_EQ(runTask(system->fromHtml(html_, docx, ConvertedFormat::docx)), std::nullopt);
  EXPECT_EQ(runTask(system->fromHtml(html_, rtf, ConvertedFormat::rtf)), std::nullopt);
  EXPECT_EQ(runTask(system->fromHtml(html_, doc, ConvertedFormat::doc), kLibreOfficeOnABusyMachine + 30s), std::nullopt);
  EXPECT_TRUE(readFile(docx).value_or("").starts_with("PK\x03\x04"));
  EXPECT_TRUE(readFile(rtf).value_or("").starts_with("{\\rtf1"));
  EXPECT_TRUE(readFile(doc).value_or("").starts_with("\xD0\xCF\x11\xE0"));  // an OLE compound file

  for (const std::string& path : {doc, rtf}) {
    auto read = runTask(system->toText(path), kLibreOfficeOnABusyMachine + 30s);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << std::get<ConversionFailure>(read).detail;
    const std::string& textOut = std::get<std::string>(read);
    EXPECT_FALSE(textOut.starts_with("\xEF\xBB\xBF"));
    EXPECT_NE(textOut.find("Quarterly plan"), std::string::npos) << textOut;
    EXPECT_NE(textOut.find("Revenue grew in the caf\u00e9 line."), std::string::npos) << textOut;
  }

  // A file that appeared at the destination is never replaced.
  std::ofstream(home_.path() / "taken.docx") << "mine";
  const auto taken = runTask(system->fromHtml(html_, (home_.path() / "taken.docx").string(), ConvertedFormat::docx));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->kind, ConversionFailure::Kind::exists);
  EXPECT_EQ(readFile(home_.path() / "taken.docx"), "mine");
  // Every run's scratch folder, the profile with it, is gone.
  EXPECT_TRUE(fs::is_empty(scratch_));
}

TEST_F(SystemDocConverterTest, MissingConvertersAndTheTimeLimit) {
  testing::FakePrograms programs(home_.path());
  SystemDocConverterOptions options;
  options.pandoc = programs.missing("pandoc").toStdString();
  options.libreOffice = programs.write("soffice", programs.savePidLine() + "\nexec sleep 30").toStdString();
  options.timeLimit = std::chrono::seconds(1);
  auto system = converter(options);

  const auto missing = runTask(system->fromHtml(html_, (home_.path() / "a.docx").string(), ConvertedFormat::docx));
  EXPECT_EQ(missing, (ConversionFailure{ConversionFailure::Kind::notStarted, "pandoc", "No such file or directory"}));

  const auto slow = runTask(system->fromHtml(html_, (home_.path() / "a.doc").string(), ConvertedFormat::doc));
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->kind, ConversionFailure::Kind::timedOut);
  EXPECT_EQ(slow->converter, "LibreOffice");
  EXPECT_TRUE(programs.savedProcessGone());
  EXPECT_FALSE(fs::exists(home_.path() / "a.doc"));
  // The converter was given its own profile inside the scratch folder, now removed.
  const std::vector<std::string> args = programs.recordedArguments();
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(args[3].rfind("-env:UserInstallation=file://" + scratch_.string() + "/kestro-convert-", 0), 0u) << args[3];
  EXPECT_TRUE(fs::is_empty(scratch_));
}

}  // namespace
}  // namespace kestro::platform
