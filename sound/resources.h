// The five sound resource types and their command functions: samples and streams (284),
// banks (285), listeners (286), acoustics (287) and groups (288). Bits 0x08, 0x04 and 0x10
// of a sample's flags take a Sound Ram block at lock, drop the decoded copy after the
// upload, and give the block back at unlock.
#pragma once
#include <cstdint>
#include "exec/handlers.h"
#include "exec/resources.h"

constexpr uint16_t SND_RAM_AT_LOCK = RF_OPTION8;
constexpr uint16_t SND_FREE_PCM = RF_OPTION4;
constexpr uint16_t SND_RAM_FREE_AT_UNLOCK = RF_OPTION10;
constexpr uint32_t RERR_NO_SOUND_RAM = 4;   // last file error of a lock that found no Sound Ram

uintptr_t SndsCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
uintptr_t SndsBankCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
uintptr_t SndListenersCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
uintptr_t SndAcousticsCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);
uintptr_t SndGroupsCommand(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *block);

bool AddSoundResourceTypes();       // handlers and lists, in type order
void RemoveSoundResourceTypes();    // empties the lists, then removes the handlers
