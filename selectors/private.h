// What the selectors built on the file selector share.
#pragma once
#include "selectors/filesel.h"

// The file selector's record from the fields a font or texture selector's record shares with it.
template <typename Init>
T_FILE_REQUESTER_INIT FileRequesterOf(const Init *init, t_WindowMessage callback)
{
    T_FILE_REQUESTER_INIT file{};
    file.owner = init->owner;
    file.item = init->item;
    file.title = init->title;
    file.folder = init->folder;
    file.name = init->name;
    file.pattern = init->pattern;
    file.ok = init->ok;
    file.patterns = init->patterns;
    file.patternindex = init->patternindex;
    file.callback = callback;
    return file;
}

// The file selector of a font or texture selector record: the window hears the requester's
// results and termination too, and the record is released when the window goes. Null when
// the window could not be made.
t_Window *OpenRecordFileSelector(T_FILE_REQUESTER_INIT *init, void *record, t_FileSelectorRelease release,
                                 T_FILE_SELECTOR **state);
// The record a font or texture selector window's state points at, or null.
void *GetSelectorRecord(t_Window *window);
// The record's file selector forgets it: the window's going no longer releases it.
void UnlinkSelectorRecord(T_FILE_SELECTOR *state, void *record);
