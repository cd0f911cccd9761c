#include "platform/file_types.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMimeDatabase>
#include <QMimeType>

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
// Windows installer, a self-contained application, a shell archive (it unpacks by running).
constexpr const char* kInstallers[] = {"application/vnd.debian.binary-package",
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
constexpr const char* kPrograms[] = {"application/x-executable",        "application/x-pie-executable",
                                     "application/x-sharedlib",         "application/x-ms-dos-executable",
                                     "application/x-ms-ne-executable",  "application/x-msdownload",
                                     "application/x-java-archive",      "application/x-java"};
// Scripts the database files as text alone.
constexpr const char* kTextScripts[] = {"application/x-php", "text/tcl", "text/vbscript", "application/x-bat"};
// JSON is data, though the database files it under JavaScript (which it is a part of).
constexpr const char* kData = "application/json";

enum class Family { document, launcher, installer, program, script };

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
  if (inAny(type, kPrograms)) return inFamily(type, "text/plain") ? Family::script : Family::program;
  if (inAny(type, kTextScripts)) return Family::script;
  return Family::document;
}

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
  // program over a script.
  bool installer = false;
  bool program = false;
  bool script = false;
  for (const QMimeType& type : types) {
    switch (familyOf(type)) {
      case Family::launcher: return "it's a desktop launcher, which could start a program";
      case Family::installer: installer = true; break;
      case Family::program: program = true; break;
      case Family::script: script = true; break;
      case Family::document: break;
    }
  }
  if (installer || program) return "it's a program or an installer, which could run";
  if (script) return "it's a script, which could run";
  // application/octet-stream: no pattern, no magic, and not text.
  if (!settled.isValid() || settled.isDefault()) return "Kestro can't tell what kind of file it is";
  return std::nullopt;
}

OpenRule::Verdict judgeOpen(std::string_view target, const PrivateFiles::Places& places) {
  return OpenRule::judge(target, places, typeRefusal);
}

}  // namespace kestro::platform
