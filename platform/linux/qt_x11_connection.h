#pragma once
// The X connection the Qt application already holds (only under the xcb platform), for what Qt
// has no API for. Include only from sources that link xcb.

#include <xcb/xcb.h>

namespace kestro::platform {

// Qt's connection; null when the application does not run on X11.
xcb_connection_t* qtX11Connection();
// The atom of that name (interned when new); XCB_ATOM_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name);

}  // namespace kestro::platform
