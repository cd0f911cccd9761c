#pragma once
// What the desktop takes a file for, read from its shared MIME database (QMimeDatabase: the
// freedesktop database that gio, KDE and xdg-open's own lookup type files with), and whether Open
// may hand such a file over. A file opens when the database types it as something to show (a
// document, an image, audio, video, an archive, a web page); it is refused when any typing of it
// falls in a family that starts, installs, runs or mounts something (a launcher, an installer or
// browser add-on, a program or bytecode, a script, a disk image, a Windows registry file, each
// with every type the database files under it), or when the database cannot type it at all. Each
// family is named by its head, never by a list of extensions: a type the database learns later,
// or one a user's installed application adds under a head, is refused too. What the database has
// no head for is read from the content: a Chrome add-on by its magic, and a zip holding a Java
// manifest is a Java archive whatever its name. Any thread.

#include <optional>
#include <string>
#include <string_view>

#include "core/tools/open_rule.h"

namespace kestro::platform {

// Why a file named `name` whose first bytes are `head` must not go to the desktop (completing
// "Kestro didn't open <file> — "), or nothing when it may. The name's types (every pattern it
// matches), the content's type (by the database's magic, or as text) and the type the desktop
// settles on for both are each judged: an opener that goes by the name and one that goes by the
// content must both find a document.
std::optional<std::string> typeRefusal(std::string_view name, std::string_view head);

// The Open rule with the desktop's types: what every Open of a result asks.
OpenRule::Verdict judgeOpen(std::string_view target, const PrivateFiles::Places& places);

}  // namespace kestro::platform
