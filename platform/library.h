// Shared libraries opened by path: the plug-ins. A library's functions are listed from its
// file before it is opened, so a refused file never runs any code of its own.
// Sections: reading the file, opening.
#pragma once
#include <string>
#include <vector>

namespace platform {

// ---- reading the file -----------------------------------------------------------------

// The names of the functions the file's dynamic symbol table defines and exports (global or
// weak, default or protected visibility), in table order. False, with the reason, for a file
// that is not a whole 64-bit little-endian ELF shared object of this machine.
bool ListLibraryFunctions(const std::string &path, std::vector<std::string> *names, std::string *error);
// The same over a file's bytes already in memory (the fuzz target's road).
bool ListLibraryFunctions(const unsigned char *data, size_t size, std::vector<std::string> *names,
                          std::string *error);

// ---- opening ----------------------------------------------------------------------------

struct Library;   // an opened library; never closed while the program runs

// Every symbol bound now, its own symbols kept to itself. Null, with the loader's reason.
Library *OpenLibrary(const std::string &path, std::string *error);
void *LibraryFunction(Library *library, const char *name);   // null when it has none
void CloseLibrary(Library *library);

}  // namespace platform
