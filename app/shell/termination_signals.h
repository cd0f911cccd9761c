#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit of the Qt event loop. The handler only
// writes a byte to a pipe; the quit itself happens on the main thread.

namespace kestro {

// Installs the handlers; call once, after the application object exists.
void quitOnTerminationSignals();

}  // namespace kestro
