// The backend modules of this build tree: each loads with everything it needs (every symbol is
// bound at load, so a library it lacks fails it here rather than at a user's first ask) and has
// the entry its loader asks for.

#include <gtest/gtest.h>

#include <string>

#include "platform/backend_module.h"
#include "platform/linux/pocketsphinx_recognizer.h"
#include "platform/linux/tesseract_text.h"

namespace kestro::platform {
namespace {

TEST(BackendModules, EachLoadsWithTheEntryItsLoaderAsksFor) {
  struct Case {
    const char* module;
    const char* symbol;
  };
  const Case cases[] = {
      {kTesseractTextModule, kTesseractTextSymbol},
      {kPocketSphinxModule, kPocketSphinxSymbol},
      {"libkestro_pdf_text.so", "kestro_make_pdf_reader"},
      {"libkestro_evolution.so", "kestro_make_calendar_store"},
      {"libkestro_evolution.so", "kestro_make_contacts_store"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_NE(backendModuleSymbol(c.module, c.symbol, &error), nullptr) << c.module << " " << c.symbol << ": " << error;
  }
}

TEST(BackendModules, AModuleOrEntryThatIsMissingIsNamedNotFatal) {
  std::string error;
  EXPECT_EQ(backendModuleSymbol("libkestro_nothing.so", "kestro_make_nothing", &error), nullptr);
  EXPECT_NE(error.find("libkestro_nothing.so"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(backendModuleSymbol("libkestro_pdf_text.so", "kestro_make_nothing", &error), nullptr);
  EXPECT_NE(error.find("kestro_make_nothing"), std::string::npos) << error;
}

}  // namespace
}  // namespace kestro::platform
