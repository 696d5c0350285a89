// ELF reading after the System V gABI: the section headers lead to the dynamic symbol table
// and its string table. Every offset and count is checked against the file before use.
#include "platform/library.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>

namespace platform {

namespace {

// The path version reads the whole file into memory, so this caps that allocation. 1 << 30 is
// 1,073,741,824 bytes; a file of exactly that size still passes.
constexpr size_t kLargestLibrary = size_t(1) << 30;

// The result is false on every call, so a check can store its reason and leave in one return
// statement. A caller that passes a null error simply gets no reason.
bool Fail(std::string *error, const char *why)
{
    if (error != nullptr) {
        *error = why;
    }
    return false;
}

// The record at offset in the file, or false when it would run past the end.
template <typename T>
bool ReadAt(const unsigned char *data, size_t size, uint64_t offset, T *out)
{
    // The offset is compared first so that the unsigned subtraction cannot wrap. With size 100 and
    // offset 90, 10 bytes remain, and a 64-byte record is refused.
    if (offset > size || size - offset < sizeof(T)) {
        return false;
    }
    // Copied rather than cast in place, since a record's offset in the file need not suit the
    // alignment of T.
    std::memcpy(out, data + offset, sizeof(T));
    return true;
}

}  // namespace

bool ListLibraryFunctions(const unsigned char *data, size_t size, std::vector<std::string> *names,
                          std::string *error)
{
    names->clear();
    Elf64_Ehdr header;
    if (!ReadAt(data, size, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return Fail(error, "not an ELF file");
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != EM_X86_64) {
        return Fail(error, "not a library of this machine");
    }
    if (header.e_type != ET_DYN) {
        return Fail(error, "not a shared library");
    }
    // The lookup below steps by sizeof(Elf64_Shdr), so a table with any other entry size would be
    // read at the wrong places.
    if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0) {
        return Fail(error, "no section table");
    }
    // Serves both the walk over the table and the jump through sh_link, which comes from the file
    // and may hold any index.
    const auto section = [&](uint32_t index, Elf64_Shdr *out) {
        return index < header.e_shnum && ReadAt(data, size, header.e_shoff + uint64_t(index) * sizeof(Elf64_Shdr), out);
    };
    for (uint32_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr symbols;
        if (!section(i, &symbols)) {
            return Fail(error, "section table cut short");
        }
        if (symbols.sh_type != SHT_DYNSYM) {
            continue;
        }
        // For a dynamic symbol table, sh_link is the section index of the string table that its
        // names point into.
        Elf64_Shdr strings;
        if (!section(symbols.sh_link, &strings) || strings.sh_type != SHT_STRTAB ||
            strings.sh_offset > size || strings.sh_size > size - strings.sh_offset) {
            return Fail(error, "damaged string table");
        }
        if (symbols.sh_entsize != sizeof(Elf64_Sym) || symbols.sh_offset > size ||
            symbols.sh_size > size - symbols.sh_offset) {
            return Fail(error, "damaged symbol table");
        }
        const auto *text = reinterpret_cast<const char *>(data + strings.sh_offset);
        const uint64_t count = symbols.sh_size / sizeof(Elf64_Sym);
        // Entry 0 of an ELF symbol table is the reserved null symbol.
        for (uint64_t s = 1; s < count; ++s) {
            Elf64_Sym symbol;
            // The result needs no check: the table was found to lie inside the file and count
            // rounds down. A sh_size of 100 gives 4 records of 24 bytes, ending at byte 96.
            ReadAt(data, size, symbols.sh_offset + s * sizeof(Elf64_Sym), &symbol);
            const unsigned bind = ELF64_ST_BIND(symbol.st_info);
            const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
            const unsigned type = ELF64_ST_TYPE(symbol.st_info);
            // SHN_UNDEF marks a function the library imports rather than defines. STT_GNU_IFUNC is
            // a function whose address a resolver picks at load time, so it counts as an export
            // too.
            if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF ||
                (bind != STB_GLOBAL && bind != STB_WEAK) ||
                (visibility != STV_DEFAULT && visibility != STV_PROTECTED)) {
                continue;
            }
            if (symbol.st_name >= strings.sh_size) {
                return Fail(error, "symbol name outside its table");
            }
            // At least 1 after the check above. strnlen returns room itself when no terminator is
            // found, which tells a cut-off name from one that ends on the table's last byte.
            const size_t room = strings.sh_size - symbol.st_name;
            const size_t length = strnlen(text + symbol.st_name, room);
            if (length == room) {
                return Fail(error, "symbol name without its end");
            }
            names->emplace_back(text + symbol.st_name, length);
        }
        // The first dynamic symbol table settles the result; one without matching functions gives
        // true and an empty list.
        return true;
    }
    return Fail(error, "no dynamic symbol table");
}

bool ListLibraryFunctions(const std::string &path, std::vector<std::string> *names, std::string *error)
{
    // Opened at its end so that tellg gives the length; seekg(0) goes back before the read.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        // The byte version clears the list itself, so each return that comes before it has to do
        // the same.
        names->clear();
        return Fail(error, "can't open the file");
    }
    const std::streamoff length = file.tellg();
    if (length < 0 || uint64_t(length) > kLargestLibrary) {
        names->clear();
        return Fail(error, "file too large");
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(length));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char *>(bytes.data()), length)) {
        names->clear();
        return Fail(error, "can't read the file");
    }
    return ListLibraryFunctions(bytes.data(), bytes.size(), names, error);
}

struct Library {
    void *handle;
};

Library *OpenLibrary(const std::string &path, std::string *error)
{
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror hands out its message once and then clears it, so it is called a single time and
        // kept.
        const char *why = dlerror();
        Fail(error, why != nullptr ? why : "can't open the library");
        return nullptr;
    }
    return new Library{handle};
}

void *LibraryFunction(Library *library, const char *name)
{
    return library != nullptr ? dlsym(library->handle, name) : nullptr;
}

void CloseLibrary(Library *library)
{
    // The handle is read out of the record, so dlclose comes before delete. Pointers got from
    // LibraryFunction must not be used after this.
    if (library != nullptr) {
        dlclose(library->handle);
        delete library;
    }
}

}  // namespace platform
