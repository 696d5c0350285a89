// A tool made only of the shell's steps, for the shell's tests: one window, two commands, a
// 16-byte block {u16 0, u16 3, u32 colour, u32 options, u32 run-time window slot} read and
// written field by field. The plug-in build of the tests compiles it again.
#pragma once
#include <cstdint>

#include "exec/byteorder.h"
#include "exec/memory.h"
#include "intuition/window.h"
#include "tools/toolshell/toolshell.h"

namespace faketool {

constexpr uint16_t kVersion = 3;
constexpr uint32_t kBlockSize = 16;
constexpr uint32_t kDefaultColour = 0xFF336699;
constexpr uint32_t kToggle = 40;              // the commands' item codes
constexpr uint32_t kAbout = 41;
constexpr uint32_t kMask = 0x14;              // close request, key not taken

// The tool's whole state outside the shell. The window procedure and the handler reach it through
// the one global below, so a program holds at most one such tool.
struct T_FAKE_STATE {
    T_TOOL tool{"FakeTool", "AppFakeTool"};
    uint32_t colour = 0;
    uint32_t options = 0;
    bool defaults = false;                    // the last open took the defaults
};

// An inline variable gives one copy per linked program, however many sources include this header.
// The plug-in is linked apart and has its own.
inline T_FAKE_STATE fake;

inline void StoreBlock()
{
    T_TOOL_SETUP *setup = fake.tool.setup;
    // FreshToolBlock is reached only when the size is not 16. If it returns null, nothing is
    // written, so the fixed offsets below stay inside the block.
    if (setup == nullptr || (setup->configsize != kBlockSize && FreshToolBlock(setup, kBlockSize, "FakeTool") == nullptr)) {
        return;
    }
    auto *block = static_cast<uint8_t *>(setup->config);
    WriteToolBlockVersion(block, kVersion);
    PutLe32(block + 4, fake.colour);
    PutLe32(block + 8, fake.options);
    // The run-time window slot is stored as 0, and Open never reads it back.
    PutLe32(block + 12, 0);
}

inline uint32_t Message(t_Window *, uint32_t item, uint32_t message, void *data)
{
    switch (message) {
    case ACT_TERMINATE:
        // StoreBlock writes through fake.tool.setup, so it comes before CloseTool.
        StoreBlock();
        CloseTool(&fake.tool);
        return 1;
    case ACT_KEY:
        return RunToolKey(fake.tool.state, data);
    case APP_MENU_MESSAGE:
        if (item == kToggle) {
            // Flips bit 0 and keeps the other bits: 0 becomes 1, and 1 becomes 0 again.
            fake.options ^= 1;
            return 1;
        }
        if (item == kAbout) {
            ShowToolAbout(fake.tool.window, "About FakeTool", "A tool made of the shell's steps only.");
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

inline uintptr_t Command(t_Handler *handler, uint32_t command, T_HANDLER_BLOCK *)
{
    // The tool is forgotten only if the deleted handler belongs to the window it still holds.
    if (command == HCMD_DELETE && fake.tool.window == reinterpret_cast<t_Window *>(handler->data)) {
        ForgetTool(&fake.tool);
    }
    return 0;
}

inline const T_TOOL_COMMAND kCommands[] = {
    {"Control", "Toggle", "Toggle the option", kToggle, ToolKeyF(3), 0},
    {"Help", "About", "About the tool", kAbout, TOOL_KEY_NONE, 0},
};

inline t_Window *Open(T_CREATE_APPLICATION *record)
{
    if (ActivateOpenTool(record->name)) {
        return nullptr;
    }
    T_TOOL &tool = fake.tool;
    // The name comes from the record, but setupname stays fixed, so the tool registered under
    // another name uses the same set-up.
    tool.name = record->name;
    tool.setup = OpenToolSetupOf(tool.setupname, kBlockSize);
    if (tool.setup == nullptr) {
        return nullptr;
    }
    tool.state = record->state;
    // Checked before FreshToolBlock replaces the block, as the result picks between defaults and
    // stored values.
    fake.defaults = !ToolBlockValid(tool.setup, kVersion, kBlockSize);
    if (fake.defaults) {
        FreshToolBlock(tool.setup, kBlockSize, "FakeTool");
        fake.colour = kDefaultColour;
        fake.options = 0;
    } else {
        const auto *block = static_cast<const uint8_t *>(tool.setup->config);
        fake.colour = Le32(block + 4);
        fake.options = Le32(block + 8);
    }
    // ToolMenuCommand below passes only an item code; the item's text and key come from this
    // table.
    RegisterToolCommands(tool.state, kCommands);
    t_Window *window = CreateToolWindow(&tool, record, kMask, Message);
    if (window == nullptr) {
        // State and set-up are already attached to the tool here, so a failed window has to undo
        // them.
        ForgetTool(&tool);
        return nullptr;
    }
    NewToolHandler(window, Command, nullptr, "fake", 10, sizeof(t_Handler));
    T_TOOL_MENU menu;
    if (BeginToolMenu(&menu, window, tool.state)) {
        ToolMenuTitle(&menu, "Tool", TOOL_FIRST_TITLE, 'T');
        ToolMenuCommand(&menu, kToggle);
    }
    RestoreToolWindow(&tool);
    RecalcUserSize(window);
    return window;
}

}  // namespace faketool
