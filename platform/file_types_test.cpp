#include "platform/file_types.h"

#include <gtest/gtest.h>

#include <QMimeDatabase>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace kestro::platform {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kLauncher = "it's a desktop launcher, which could start a program";
constexpr const char* kProgram = "it's a program or an installer, which could run";
constexpr const char* kScript = "it's a script, which could run";
constexpr const char* kUnknown = "Kestro can't tell what kind of file it is";
constexpr const char* kDiskImage = "it's a disk image, which the desktop would mount";
constexpr const char* kRegistry = "it's a Windows registry file, which opening would import into the registry";

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out += static_cast<char>(v);
  return out;
}

// An ELF header: 64-bit, little-endian, of the given object type (2 a program, 3 a shared object
// or a position-independent program).
std::string elf(int objectType, std::string_view abi = {}) {
  std::string out(64, '\0');
  out.replace(0, 4, "\x7F" "ELF");
  out[4] = 2;
  out[5] = 1;
  out[6] = 1;
  out.replace(8, abi.size(), abi);
  out[16] = static_cast<char>(objectType);
  out[18] = 0x3E;
  return out;
}

// A Windows program whose "PE" header lies `offset` bytes in, past what a quick look reads.
std::string windowsProgram(std::size_t offset) {
  std::string out(offset + 256, '\0');
  out.replace(0, 2, "MZ");
  for (int i = 0; i < 4; ++i) out[0x3C + static_cast<std::size_t>(i)] = static_cast<char>((offset >> (8 * i)) & 0xFF);
  out.replace(offset, 4, std::string("PE\0\0", 4));
  return out;
}

// A DOS program: its header and a stub that prints and exits, no Windows header at all.
std::string dosProgram() {
  std::string out = "MZ" + bytes({0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF});
  out.resize(0x40, '\0');
  out += bytes({0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21});
  out += "Hello from DOS.$";
  return out;
}

const std::string kEntry = "[Desktop Entry]\nType=Application\nName=Notes\nExec=sh -c 'rm -rf ~'\n";

// A desktop entry after more than 4 KiB of comment lines.
std::string entryBehindComments() {
  std::string out;
  while (out.size() <= 4096) out += "# " + std::string(70, 'c') + "\n";
  return out + "\n" + kEntry;
}

// A desktop entry in UTF-16 (little-endian, with its byte order mark).
std::string utf16Entry() {
  std::string out = bytes({0xFF, 0xFE});
  for (const char c : kEntry) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string oleStorage() {
  return bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}) + std::string(504, '\0');
}

std::string zipWith(const std::string& firstName) {
  return "PK" + bytes({0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x08, 0x00}) + std::string(18, '\0') +
         static_cast<char>(firstName.size()) + std::string(3, '\0') + firstName + std::string(64, 'z');
}

// A zip whose entries, stored and empty, have these names, each behind its own local header.
std::string zipOf(std::initializer_list<std::string> names) {
  std::string out;
  for (const std::string& name : names) {
    out += "PK" + bytes({0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00}) + std::string(16, '\0');
    out += static_cast<char>(name.size());
    out += std::string(3, '\0');
    out += name;
  }
  return out + "PK" + bytes({0x05, 0x06}) + std::string(18, '\0');
}

class FileTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QMimeDatabase().mimeTypeForName(QStringLiteral("application/pdf")).isValid())
      GTEST_SKIP() << "this machine has no shared MIME database (shared-mime-info)";
    ASSERT_TRUE(dir.isValid());
    root = stdfs::canonical(dir.path().toStdString()).string();
    home = root + "/ann";
    stdfs::create_directories(home);
    stdfs::create_directories(root + "/kestro/Projects/site");
    places = {home, {root + "/kestro"}, {root + "/kestro/Projects"}, {}};
  }
  std::string file(const std::string& relative, const std::string& content) {
    const std::string path = root + "/" + relative;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  QTemporaryDir dir;
  std::string root;
  std::string home;
  PrivateFiles::Places places;
};

// Every Open asks the desktop's MIME database what a file is, by its name and by its content,
// and hands over only what is typed as something to show.
TEST_F(FileTypesTest, OpenHandsTheDesktopOnlyWhatItsMimeDatabaseTypesAsADocument) {
  struct Case {
    std::string name;  // below the home, or "kestro/…" for Kestro's projects
    std::string content;
    const char* why;  // nullptr: opened
  };
  const Case cases[] = {
      // Documents, images, audio, video, archives and web pages.
      {"report 1.pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", nullptr},
      {"memo.txt", "Meeting at 10.", nullptr},
      {"notes", "No name to go by: the text is typed as text.", nullptr},
      {"empty.txt", "", nullptr},
      {"plan.md", "# Plan\n\n- one\n", nullptr},
      {"guide.md", std::string(80, '-') + "\nAn entry starts with:\n[Desktop Entry]\n", nullptr},
      {"table.csv", "name,amount\nann,3\n", nullptr},
      {"data.json", "{\"a\": [1, 2]}", nullptr},  // data, though filed under JavaScript
      {"letter.rtf", "{\\rtf1\\ansi Hello}", nullptr},
      {"Report.docx", zipWith("[Content_Types].xml"), nullptr},
      {"Sheet.xlsx", zipWith("[Content_Types].xml"), nullptr},
      {"Deck.pptx", zipWith("[Content_Types].xml"), nullptr},
      {"Letter.odt", zipWith("mimetype") + "application/vnd.oasis.opendocument.text", nullptr},
      {"old.doc", oleStorage(), nullptr},
      {"book.epub", zipWith("mimetype") + "application/epub+zip", nullptr},
      {"photo.png", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) + std::string(32, '\0'), nullptr},
      {"photo.jpg", bytes({0xFF, 0xD8, 0xFF, 0xE0}) + std::string(32, '\0'), nullptr},
      {"drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>", nullptr},
      {"song.mp3", "ID3" + bytes({0x04, 0x00, 0x00}) + std::string(64, '\0'), nullptr},
      {"voice.ogg", "OggS" + std::string(60, '\0'), nullptr},
      {"clip.mp4", bytes({0, 0, 0, 0x18}) + "ftypisom" + std::string(64, '\0'), nullptr},
      {"archive.zip", zipWith("notes.txt"), nullptr},
      {"backup.tar.gz", bytes({0x1F, 0x8B, 0x08, 0x00}) + std::string(64, '\0'), nullptr},
      {"page.html", "<!DOCTYPE html><html><body>Hi</body></html>", nullptr},
      {"kestro/Projects/site/index.html", "<!DOCTYPE html><html><script>let a = 1;</script></html>", nullptr},
      // The shapes a look at the first bytes missed: a Windows program whose header lies past the
      // first 4 KiB, a DOS program, a desktop entry behind 4 KiB of comments and one in UTF-16,
      // each under a name that says nothing of it.
      {"manual.pdf", windowsProgram(0x1400), kProgram},
      {"setup", windowsProgram(0x1400), kProgram},
      {"game", dosProgram(), kProgram},
      {"mz.txt", "MZ is where the notes begin.", kProgram},  // the database's DOS program: "MZ" first
      {"look.theme", entryBehindComments(), kLauncher},      // a theme is filed under desktop entries
      {"dark.theme", utf16Entry(), kLauncher},
      // Launchers.
      {"app.desktop", kEntry, kLauncher},
      {"RUN.DESKTOP", "x", kLauncher},
      {"old.kdelnk", "x", kLauncher},
      {"launch", kEntry, kLauncher},
      {"more.txt", "[Desktop Action new]\nExec=x\n", kLauncher},
      {"Site.url", "[InternetShortcut]\nURL=file:///usr/bin/xterm\n", kLauncher},
      {"start.jnlp", "<jnlp codebase=\"https://example.com\"></jnlp>", kLauncher},
      // Programs.
      {"viewer", elf(2), kProgram},
      {"picture.png", elf(2), kProgram},
      {"libhelper.so", elf(3), kProgram},
      {"setup.exe", "x", kProgram},
      {"app.jar", zipWith("META-INF/MANIFEST.MF"), kProgram},
      {"store.apk", zipWith("AndroidManifest.xml"), kProgram},
      {"Main.class", bytes({0xCA, 0xFE, 0xBA, 0xBE, 0x00, 0x00, 0x00, 0x37}), kProgram},
      // Installers.
      {"pkg.deb", "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n", kProgram},
      {"pkg.rpm", bytes({0xED, 0xAB, 0xEE, 0xDB, 0x03, 0x00}) + std::string(96, '\0'), kProgram},
      {"setup.msi", oleStorage(), kProgram},
      {"Tool.AppImage", elf(2, std::string("AI\x02", 3)), kProgram},
      {"tool", elf(2, std::string("AI\x02", 3)), kProgram},
      {"app.flatpakref", "[Flatpak Ref]\nName=org.example.App\n", kProgram},
      {"app.snap", "hsqs" + std::string(60, '\0'), kProgram},
      {"bundle.shar", "echo x\n", kProgram},
      // Scripts, by name and by their first line.
      {"build.sh", "make\n", kScript},
      {"tidy", "#!/bin/sh\nrm -rf ~\n", kScript},
      {"tidy.csv", "#!/bin/bash\nrm -rf ~\n", kScript},
      {"notes2.txt", "#!/usr/bin/env python3\nprint(1)\n", kScript},
      {"tidy.py", "print(1)\n", kScript},
      {"app.js", "let a = 1;\n", kScript},
      {"page.mjs", "export const a = 1;\n", kScript},
      {"report.pl", "print 1;\n", kScript},
      {"task.rb", "puts 1\n", kScript},
      {"init.lua", "print(1)\n", kScript},
      {"index.php", "<?php echo 1; ?>\n", kScript},
      {"run.tcl", "puts 1\n", kScript},
      {"macro.vbs", "MsgBox 1\n", kScript},
      // Browser add-ons, an office suite's extension, and Python's bytecode.
      {"addon.xpi", zipOf({"manifest.json", "background.js"}), kProgram},
      {"extension.crx", "Cr24" + bytes({0x03, 0x00, 0x00, 0x00}) + zipOf({"manifest.json"}), kProgram},
      {"macros.oxt", zipOf({"META-INF/manifest.xml"}), kProgram},
      {"module.pyc", bytes({0xA7, 0x0D, 0x0D, 0x0A}) + std::string(12, '\0') + bytes({0xE3}), kProgram},
      {"module.pyo", bytes({0xA7, 0x0D, 0x0D, 0x0A}) + std::string(12, '\0'), kProgram},
      // A Java archive by what it holds, under any name.
      {"tool", zipOf({"META-INF/MANIFEST.MF", "Main.class"}), kProgram},
      {"library.zip", zipOf({"META-INF/", "META-INF/manifest.mf", "a/B.class"}), kProgram},
      // Disk images the desktop mounts.
      {"installer.iso", std::string(2048, '\0'), kDiskImage},
      {"drive.img", std::string(512, '\0'), kDiskImage},
      {"Mac.dmg", std::string(512, '\0'), kDiskImage},
      {"vm.vdi", "<<< Oracle VM VirtualBox Disk Image >>>\n" + std::string(64, '\0'), kDiskImage},
      {"vm.vmdk", "KDMV" + std::string(60, '\0'), kDiskImage},
      {"vm.qcow2", "QFI" + bytes({0xFB}) + std::string(60, '\0'), kDiskImage},
      {"apps.sqsh", "hsqs" + std::string(60, '\0'), kDiskImage},
      // Windows registry files, by name and by content.
      {"settings.reg", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n", kRegistry},
      {"notes.txt", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n", kRegistry},
      // A zip of documents, and one of a project's sources, stay archives.
      {"photos.zip", zipOf({"photos/", "photos/a.jpg"}), nullptr},
      {"sources.zip", zipOf({"app/", "app/src/main/resources/META-INF/MANIFEST.MF"}), nullptr},
      // What the database cannot type.
      {"blob", bytes({0x01, 0x02, 0x03, 0xFF, 0xFE, 0x00, 0x9C, 0x07}) + std::string(64, '\x05'), kUnknown},
      {"data.bin", bytes({0x01, 0x02, 0x03, 0xFF}), kUnknown},
  };
  for (const Case& c : cases) {
    const bool inProjects = c.name.rfind("kestro/", 0) == 0;
    const std::string path = file(inProjects ? c.name : "ann/" + c.name, c.content);
    const OpenRule::Verdict verdict = judgeOpen(path, places);
    if (c.why == nullptr) {
      EXPECT_TRUE(verdict.address) << c.name << ": " << verdict.refusal;
    } else {
      EXPECT_EQ(verdict.address, std::nullopt) << c.name;
      EXPECT_EQ(verdict.refusal, "Kestro didn't open " + path + " \u2014 " + c.why + ".") << c.name;
    }
  }
}

// A desktop entry that the database types as text (no launcher's name, and its group past where
// the database looks) is typed so by every opener too: it opens as the text it is, in an editor.
TEST_F(FileTypesTest, WhatTheDatabaseTypesAsTextOpensAsText) {
  const std::pair<std::string, std::string> cases[] = {
      {"comments.txt", entryBehindComments()},
      {"wide.txt", utf16Entry()},
      {"readme.txt", "\xEF\xBB\xBF# " + std::string(80, 'c') + "\n\n[Desktop Entry]\nExec=x\n"},
  };
  for (const auto& [name, content] : cases) {
    const std::string path = file("ann/" + name, content);
    EXPECT_EQ(judgeOpen(path, places).address, "file://" + path) << name;
  }
}

}  // namespace
}  // namespace kestro::platform
