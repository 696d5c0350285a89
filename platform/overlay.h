// Files the program writes beside its content (collision databases, converted textures,
// track information files) go to the content folder when it is writable, else to a
// per-user overlay, $XDG_CACHE_HOME/zvx/ (else ~/.cache/zvx/), that mirrors the
// installation's paths; loaders look in the overlay first. All paths are host paths.
// Sections: the overlay, writability, placing.
#pragma once
#include <string>

namespace platform {

// ---- the overlay --------------------------------------------------------------------

std::string OverlayRoot();                  // without a trailing slash; empty when unknown
// Below the installation root: the same relative path in the overlay; elsewhere the whole
// path below its "host" folder. Empty without an overlay.
std::string OverlayPathOf(const std::string &host, const std::string &installroot);

// ---- writability --------------------------------------------------------------------

bool IsFolderWritable(const std::string &host);
// Test seam: the folder counts as unwritable (file modes do not stop root).
void SetFolderUnwritable(const std::string &host, bool unwritable);

// ---- placing ------------------------------------------------------------------------

// The file itself when its folder is writable, else its overlay mirror with the mirror's
// folders made. Empty when neither can be written.
std::string PlaceWrittenFile(const std::string &host, const std::string &installroot);
// The overlay mirror when the file is there, else the file itself.
std::string PlaceReadFile(const std::string &host, const std::string &installroot);

}  // namespace platform
