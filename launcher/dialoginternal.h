// What the launcher dialog's fill and commands share.
#pragma once
#include <cstdint>

#include "launcher/dialogmodel.h"

void FillLauncherDialog(T_LAUNCHER_DIALOG *dialog);
// The resolution list of the adapter for a depth (16 or 32); the anti-aliasing list from
// the selected mode.
void FillResolutionList(T_LAUNCHER_DIALOG *dialog, uint32_t depth);
void FillAntiAliasingList(T_LAUNCHER_DIALOG *dialog, uint32_t level);
// A list control's items and selection from a list setting.
void ShowListSetting(T_LAUNCHER_DIALOG *dialog, uint16_t id, T_LIST_SETTING *setting);
// The setting's items become the given texts.
void ReplaceSettingItems(T_LIST_SETTING *setting, const std::vector<std::string> &items);
// The enabling rules of the log level, map file and memory controls, and of capture.
void ApplyEnablingRules(T_LAUNCHER_DIALOG *dialog);
// The bits of a check box follow its tick; false for a control that is not one of them.
bool ApplyBitControl(T_LAUNCHER_DIALOG *dialog, uint16_t id);
