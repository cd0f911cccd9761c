#include "platform/file_types.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMimeDatabase>
#include <QMimeType>

#include <cstdint>

namespace kestro::platform {

namespace {

// The heads of the families, as the database names them. A head this database does not know
// (it came in a later release) still catches a type of that name, or filed under it, from an
// application's own definitions.

// Launchers: a desktop entry and what is filed under it (a theme's index is one, and KDE's
// opener starts what a desktop entry names), Windows shortcuts, Java Web Start files.
constexpr const char* kLaunchers[] = {"application/x-desktop", "application/x-ms-shortcut", "application/x-mswinurl",
                                      "application/x-java-jnlp-file"};
// Installers: the distributions' packages, the application stores' bundles and references, a
// Windows installer, a self-contained application, a shell archive (it unpacks by running), a
// browser's add-on (Firefox's; Chrome's has no type of the database's, its magic is read below)
// and an office suite's extension (its macros run).
constexpr const char* kInstallers[] = {"application/vnd.debian.binary-package",
                                       "application/x-xpinstall",
                                       "application/x-chrome-extension",
                                       "application/vnd.openofficeorg.extension",
                                       "application/x-rpm",
                                       "application/x-msi",
                                       "application/vnd.flatpak",
                                       "application/vnd.flatpak.ref",
                                       "application/vnd.flatpak.repo",
                                       "application/vnd.snap",
                                       "application/vnd.appimage",
                                       "application/x-shar"};
// Programs, native, Windows and Java. The database files each interpreter's scripts it knows
// (shell, Python, Perl, Ruby, JavaScript, Lua, awk) under application/x-executable as well as
// under text: a program written as text is a script.
// Compiled bytecode (Python's, Java's classes) runs as a program too.
constexpr const char* kPrograms[] = {"application/x-executable",        "application/x-pie-executable",
                                     "application/x-sharedlib",         "application/x-ms-dos-executable",
                                     "application/x-ms-ne-executable",  "application/x-msdownload",
                                     "application/x-java-archive",      "application/x-java",
                                     "application/x-python-bytecode"};
// Disk images: the desktop mounts them when opened (the programs on them are then a click away).
// The raw image's head covers CD, DVD and floppy images.
constexpr const char* kDiskImages[] = {"application/x-raw-disk-image",
                                       "application/x-raw-disk-image-xz-compressed",
                                       "application/x-cd-image",
                                       "application/x-compressed-iso",
                                       "application/x-apple-diskimage",
                                       "application/x-vdi-disk",
                                       "application/x-vmdk-disk",
                                       "application/x-vhd-disk",
                                       "application/x-vhdx-disk",
                                       "application/x-qemu-disk",
                                       "application/x-qed-disk",
                                       "application/vnd.squashfs"};
// Windows registry files: opened (by Wine's regedit) they are imported into the registry.
constexpr const char* kRegistryImports[] = {"text/x-ms-regedit"};
// Scripts the database files as text alone.
constexpr const char* kTextScripts[] = {"application/x-php", "text/tcl", "text/vbscript", "application/x-bat"};
// JSON is data, though the database files it under JavaScript (which it is a part of).
constexpr const char* kData = "application/json";

enum class Family { document, launcher, installer, program, script, diskImage, registryImport };

bool inFamily(const QMimeType& type, const char* head) {
  const QString name = QString::fromLatin1(head);
  return type.name() == name || type.inherits(name);
}

template <std::size_t N>
bool inAny(const QMimeType& type, const char* const (&heads)[N]) {
  for (const char* head : heads)
    if (inFamily(type, head)) return true;
  return false;
}

Family familyOf(const QMimeType& type) {
  if (inFamily(type, kData)) return Family::document;
  if (inAny(type, kLaunchers)) return Family::launcher;
  if (inAny(type, kInstallers)) return Family::installer;
  if (inAny(type, kDiskImages)) return Family::diskImage;
  if (inAny(type, kRegistryImports)) return Family::registryImport;
  if (inAny(type, kPrograms)) return inFamily(type, "text/plain") ? Family::script : Family::program;
  if (inAny(type, kTextScripts)) return Family::script;
  return Family::document;
}

std::uint16_t littleEndian16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// A zip that is a Java archive by what it holds: an entry "META-INF/MANIFEST.MF" (java -jar reads
// it, in any letter case), whatever the file is called. The jar tool writes it first; every local
// entry header in the first bytes is read.
bool isJavaArchive(std::string_view head) {
  static constexpr std::string_view kEntry("PK\x03\x04", 4);
  static constexpr std::string_view kManifest = "meta-inf/manifest.mf";
  if (!head.starts_with(kEntry)) return false;
  for (std::size_t at = head.find(kEntry); at != std::string_view::npos; at = head.find(kEntry, at + 1)) {
    if (at + 30 > head.size()) break;
    const std::size_t nameLength = littleEndian16(head, at + 26);
    if (nameLength != kManifest.size() || at + 30 + nameLength > head.size()) continue;
    std::string name(head.substr(at + 30, nameLength));
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (name == kManifest) return true;
  }
  return false;
}

// What the database has no type for but the desktop's programs still install or run: a Chrome
// add-on by its magic.
bool isChromeExtension(std::string_view head) { return head.starts_with("Cr24"); }

}  // namespace

std::optional<std::string> typeRefusal(std::string_view name, std::string_view head) {
  const QMimeDatabase database;
  // The name as the desktop decodes a file name.
  const QString fileName = QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
  const QByteArray content = QByteArray::fromRawData(head.data(), static_cast<qsizetype>(head.size()));
  QList<QMimeType> types = database.mimeTypesForFileName(fileName);
  types.append(database.mimeTypeForData(content));
  const QMimeType settled = database.mimeTypeForFileNameAndData(fileName, content);
  types.append(settled);

  // The sentence of the family that could do the most: a launcher over an installer over a
  // program over a script over a disk image over a registry import.
  bool installer = isChromeExtension(head);
  bool program = isJavaArchive(head);
  bool script = false;
  bool diskImage = false;
  bool registryImport = false;
  for (const QMimeType& type : types) {
    switch (familyOf(type)) {
      case Family::launcher: return "it's a desktop launcher, which could start a program";
      case Family::installer: installer = true; break;
      case Family::program: program = true; break;
      case Family::script: script = true; break;
      case Family::diskImage: diskImage = true; break;
      case Family::registryImport: registryImport = true; break;
      case Family::document: break;
    }
  }
  if (installer || program) return "it's a program or an installer, which could run";
  if (script) return "it's a script, which could run";
  if (diskImage) return "it's a disk image, which the desktop would mount";
  if (registryImport) return "it's a Windows registry file, which opening would import into the registry";
  // application/octet-stream: no pattern, no magic, and not text.
  if (!settled.isValid() || settled.isDefault()) return "Kestro can't tell what kind of file it is";
  return std::nullopt;
}

OpenRule::Verdict judgeOpen(std::string_view target, const PrivateFiles::Places& places) {
  return OpenRule::judge(target, places, typeRefusal);
}

}  // namespace kestro::platform
