#pragma once
// How the web engine runs in the register: the drawing path and the switches it starts with.
//
// The register draws in software. Its screens are flat, and its receipts are drawn on a canvas
// and read back pixel by pixel, which a software canvas serves at once. A GL context would only
// cost the start: on a machine without a GPU the software GL driver alone takes about a fifth of
// a second to load and stays resident with tens of megabytes, and the engine would still draw in
// software.

#include <string>

class QString;
class QWebEngineProfile;

namespace zoziz {

// The engine's switches: `given` (the environment's, kept as they are) with the register's own
// added once each. No background traffic of the engine itself, no pinch zoom, software drawing,
// the audio service inside the process instead of a helper process of its own, a small young
// generation for the page's script engine unless the given switches set its flags. With the sandbox
// off (`sandboxOff`), the helper processes start without a zygote: the engine then need not wait
// for one before it can start at all, and two idle processes go.
std::string engineFlags(const std::string& given, bool sandboxOff);

// Whether `flags` turn the engine's sandbox off.
bool sandboxOffIn(const std::string& flags);

// Sets the environment unless it already says otherwise: software drawing (no GL integration for
// the window system, Qt Quick's software renderer for the view); with no session bus known,
// none to be started: the first page load asks for one, and starting one forks the whole process
// on the window thread; and two heap arenas for the helper processes, whose threads otherwise
// each take one and keep what they freed (the renderer's heap was a fifth of the register's
// memory beside the engine alone), and a fixed bound above which their blocks are mapped apart.
void setEngineEnvironment();

// The switches and the environment above, before the application and the engine exist.
void setUpEngine();

// The register's web profile: the page's storage in `data`, the HTTP cache in memory, no spell
// check, no downloads.
QWebEngineProfile* newProfile(const QString& data);

}  // namespace zoziz
