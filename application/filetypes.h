// The applications' file types: a definition, when it is added, registers the extensions its
// application opens in the windowing module's "File extensions" list, as their owner; a type's
// icon is icon 0 of the owner's icon bank, the bank the module's hook names. The Finder opens
// a file of a known type with its application; the file views show the type's icon.
// Sections: registering.
#pragma once
#include <cstdint>

struct T_APPLICATION_DEF;

// ---- registering ------------------------------------------------------------------------------

constexpr uint16_t FILE_TYPE_ICON = 0;         // of the owner's icon bank

// Installs the windowing module's bank-name hook: a type's bank is its owner definition's.
void InstallApplicationFileTypes();
// Adds the types of the definition's application (by its name); an extension that another
// definition registered first keeps its owner. The number added; 0 before the windowing
// module has started.
uint32_t AddApplicationFileTypes(T_APPLICATION_DEF *def);
// Removes every type a definition owns and the hook, before the definitions go.
void RemoveApplicationFileTypes();
