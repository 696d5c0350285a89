// The plug-in libraries of the installation's "Plugins\" folder, vetted, opened and added
// to the definitions.
#include <cstring>
#include <string>
#include <vector>

#include "application/plugins.h"
#include "application/private.h"
#include "exec/files.h"
#include "exec/log.h"
#include "platform/files.h"
#include "platform/library.h"

namespace {

// Turns the library files of one folder into application definitions and keeps the functions to be
// called at shutdown. A matching entry goes through the name check, the choice of name and icon
// bank, the export check, opening, symbol lookup and AddApplication; the first step that fails
// logs its reason and the loop goes on with the next file. The definitions live in the shared
// _ApplicationBase, which should already hold the built-in ones, since a name clash is found by
// looking there. The exit hooks are a separate fixed array, emptied from its end.
constexpr size_t kMaxNameSize = 63;            // bytes of a plug-in's name
constexpr const char *kExportStart = "Dll_Open";
constexpr const char *kExportEnd = "Window";

bool EndsWith(const std::string &text, const char *end)
{
    const size_t n = std::strlen(end);
    // The size test comes first: for a text shorter than the end, text.size() - n would wrap to a
    // huge position and compare would throw.
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

bool IsOpenExport(const std::string &name)
{
    // The name must be longer than both parts together, 8 + 6 = 14 characters, so "Dll_OpenWindow"
    // fails and "Dll_OpenZVXWindow" with 17 passes.
    return name.size() > std::strlen(kExportStart) + std::strlen(kExportEnd) && name.rfind(kExportStart, 0) == 0 &&
           EndsWith(name, kExportEnd);
}

// The name an application takes from a file: printable, no path or wildcard characters.
bool IsPluginName(const std::string &name)
{
    if (name.empty() || name.size() > kMaxNameSize || name.front() == ' ' || name.back() == ' ') {
        return false;
    }
    for (const char c : name) {
        // The cast keeps bytes from 0x80 up out of the control range where char is signed. The
        // control test also stops a zero byte, for which strchr would return the end of its list.
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\\/:*?\"<>|,'", c) != nullptr) {
            return false;
        }
    }
    return true;
}

T_APPLICATION_DEF *FindDefinition(const char *name)
{
    t_Node *n = _ApplicationBase.applications.head != nullptr ? FindNode(_ApplicationBase.applications.head, name)
                                                                : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_APPLICATION_DEF *>(n) : nullptr;
}

void Refuse(const std::string &file, const std::string &why)
{
    myprintf(1, "RegisterPluginApplications: %s refused: %s", file.c_str(), why.c_str());
}

// The one export of the file, or empty with the reason.
std::string OpenExportOf(const std::string &host, std::string *why)
{
    std::vector<std::string> functions;
    if (!platform::ListLibraryFunctions(host, &functions, why)) {
        return {};
    }
    uint32_t opens = 0;
    std::string found;
    for (const std::string &f : functions) {
        if (IsOpenExport(f)) {
            opens++;
            found = f;
        }
    }
    if (opens == 0) {
        *why = "no Dll_Open...Window export";
        return {};
    }
    // One matching export beside another function is refused too: "Dll_OpenAWindow" and "Helper"
    // give opens 1 and size 2, so the reason reads "2 exported functions, not one".
    if (opens > 1 || functions.size() > 1) {
        *why = std::to_string(functions.size()) + " exported functions, not one";
        return {};
    }
    return found;
}

// Vets, opens and adds one file; false when it was refused.
bool RegisterPlugin(const std::string &folder, const std::string &file)
{
    // Cuts four characters, so the caller must have matched the extension already; a file called
    // just ".vap" leaves an empty name, which the next check refuses.
    const std::string base = file.substr(0, file.size() - std::strlen(".vap"));
    if (!IsPluginName(base)) {
        Refuse(file, "not a name an application can have");
        return false;
    }
    // A built-in application keeps its name: the plug-in build of it goes beside it.
    std::string name = base;
    std::string bank = "App" + base + "Icons";
    // "Treerover.vap" beside the built-in becomes "Treerover Plug-in" and takes the bank
    // "AppWalkerIcons" from that definition, not "AppTreeroverIcons".
    if (const T_APPLICATION_DEF *builtin = FindDefinition(base.c_str())) {
        name = base + PLUGIN_SUFFIX;
        if (builtin->iconbank.text != nullptr && builtin->iconbank.text[0] != 0) {
            bank = builtin->iconbank.text;
        }
        if (FindDefinition(name.c_str()) != nullptr) {
            Refuse(file, "an application " + name + " is already registered");
            return false;
        }
    }
    const std::string host = folder + "/" + file;
    std::string why;
    const std::string symbol = OpenExportOf(host, &why);
    if (symbol.empty()) {
        Refuse(file, why);
        return false;
    }
    // Opening may run the library's own start-up code, so the checks on name and exports have to
    // stay above this line.
    platform::Library *library = platform::OpenLibrary(host, &why);
    if (library == nullptr) {
        Refuse(file, why);
        return false;
    }
    auto open = reinterpret_cast<t_ApplicationOpen>(platform::LibraryFunction(library, symbol.c_str()));
    if (open == nullptr) {
        // Listed but not bound: nothing of it may be called.
        Refuse(file, symbol + " is not bound");
        return false;
    }
    if (AddApplication(name.c_str(), open, bank.c_str()) == nullptr) {
        Refuse(file, "no memory for its definition");
        return false;
    }
    myprintf(3, "RegisterPluginApplications: %s registered from %s\\%s", name.c_str(), PLUGIN_FOLDER, file.c_str());
    return true;
}

}  // namespace

uint32_t RegisterPluginApplications()
{
    if (_ApplicationBase.applications.head == nullptr) {
        return 0;
    }
    const std::string folder = platform::HostPath(MakePathFromSystem(PLUGIN_FOLDER));
    std::vector<platform::FolderEntry> entries;
    if (folder.empty() || !platform::IsFolder(folder) || !platform::ListFolder(folder, entries)) {
        myprintf(3, "RegisterPluginApplications: no %s folder", PLUGIN_FOLDER);
        return 0;
    }
    uint32_t registered = 0;
    for (const platform::FolderEntry &e : entries) {
        if (e.folder || !platform::MatchPattern("*.vap", e.name.c_str())) {
            continue;
        }
        // Only files of the folder itself: a link could name a library anywhere.
        if (e.link || !platform::IsReadableFile(folder + "/" + e.name)) {
            Refuse(e.name, "not a regular file");
            continue;
        }
        registered += RegisterPlugin(folder, e.name) ? 1 : 0;
    }
    return registered;
}

namespace {

void (*exithooks[PLUGIN_EXIT_HOOKS])() = {};
uint32_t exithookcount = 0;

}  // namespace

bool AddPluginExitHook(void (*hook)())
{
    for (uint32_t i = 0; i < exithookcount; i++) {
        if (exithooks[i] == hook) {
            return true;
        }
    }
    // The duplicate search comes first, so a known hook still gets true when the table is full.
    // Null matches no used slot and ends here.
    if (hook == nullptr || exithookcount == PLUGIN_EXIT_HOOKS) {
        return false;
    }
    exithooks[exithookcount++] = hook;
    return true;
}

void RunPluginExitHooks()
{
    // The count drops and the slot is cleared before the call, so a hook that calls
    // AddPluginExitHook finds a consistent table, and what it adds runs next in this same loop.
    while (exithookcount > 0) {
        void (*hook)() = exithooks[--exithookcount];
        exithooks[exithookcount] = nullptr;
        hook();
    }
}
