// Exec start-up and shut-down, the languages and the system script's place.
// InitExec brings the module up from the start-up record in a fixed order and fills
// _ExecBase; CloseExec takes it down in the reverse order, the memory regions last.
#pragma once
#include <cstdint>
#include "exec/execbase.h"
#include "exec/lists.h"
#include "exec/strings.h"

// The system script is always read enciphered, by every reader: "system.ini.crf".
constexpr uint32_t SYSTEM_SCRIPT_CIPHER = 1;

// A node of "Languages"; its position in the list is the language number the texts use.
struct T_LANGUAGE {
    t_Node node;           // name: the name text
    STRING name;
    STRING nativename;
    uint32_t number;
    uint8_t ordinalstyle;  // 0 or 1
    uint8_t flag;
    uint16_t lcid;         // Windows locale id
};

bool InitExec(T_EXEC_INIT *init);   // false only when no memory can be had
void CloseExec();

T_LANGUAGE *AddLanguage(const char *name, const char *nativename, uint8_t ordinalstyle, uint32_t number,
                        uint16_t lcid, uint8_t flag);   // an existing name is returned unchanged
void SetCurrentLanguage(uint32_t number);
uint16_t GetLanguageLCID(uint32_t number);              // 0 when no language has the number
char *GetSystemIniPath();                               // the shared path string
