// An application's folder: its resource path, its text tables, and the folder names of
// resource files.
#include <cstdio>
#include <cstring>
#include <string>

#include "application/application.h"
#include "exec/log.h"

namespace {

constexpr uint32_t MTEXT_NAME_SIZE = 256;

// Copies at most size - 1 characters of text[0, length) and ends the copy.
char *CopyBounded(char *destination, uint32_t size, const char *text, size_t length)
{
    if (size == 0) {
        return destination;
    }
    const size_t n = length < size - 1 ? length : size - 1;
    std::memmove(destination, text, n);
    destination[n] = 0;
    return destination;
}

}  // namespace

void SetAppPathFromName(APPLICATION_STATE *state, const char *file)
{
    if (state == nullptr || file == nullptr) {
        return;
    }
    const char *last = std::strrchr(file, '\\');
    std::string folder(file, last != nullptr ? size_t(last - file) : 0);
    // A folder below the installation root stays relative to it, as resource paths are.
    const char *root = _ResourceBase.rootpath.text != nullptr ? _ResourceBase.rootpath.text : "";
    const size_t rootlength = std::strlen(root);
    if (rootlength > 0 && folder.size() >= rootlength && StrEqualNoCase(folder.substr(0, rootlength).c_str(), root)) {
        folder.erase(0, rootlength);
    }
    SetApplicationResourcePath(state, folder.c_str());
}

uint8_t AppInstallMTextFromScript(APPLICATION_STATE *state, T_MTEXT *table, const char *name, const char *section)
{
    char path[MTEXT_NAME_SIZE];
    const int n = std::snprintf(path, sizeof(path), "%s%s.xml", ApplicationResourcePath(state, "Resources\\Scripts"),
                                name != nullptr ? name : "");
    if (n < 0 || uint32_t(n) >= sizeof(path)) {
        myprintf(1, "AppInstallMTextFromScript: Path too long for %s", name != nullptr ? name : "");
        return 0;
    }
    return InstallMText(table, path, section) ? 1 : 0;
}

char *GetResourceFolderName(char *destination, uint32_t size, const char *path)
{
    static const char component[] = "Resources\\";
    const size_t clen = sizeof(component) - 1;
    const size_t length = std::strlen(path);
    for (size_t i = 0; i + clen <= length; ++i) {
        const bool starts = i == 0 || path[i - 1] == '\\';
        if (starts && std::strncmp(path + i, component, clen) == 0) {
            // The folder that holds "Resources\": from the separator before it.
            size_t start = i >= 1 ? i - 1 : 0;
            while (start > 0 && path[start - 1] != '\\') {
                --start;
            }
            return CopyBounded(destination, size, path + start, i - start);
        }
    }
    const char *last = std::strrchr(path, '\\');
    return CopyBounded(destination, size, path, last != nullptr ? size_t(last - path) : 0);
}
