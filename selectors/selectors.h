// The selectors: windows that ask the user for a file, a font, a colour or a texture. Each
// is a requester (intuition/requester.h) in front of an owner window and reports to it with
// ACT_REQUESTER_OK, ACT_REQUESTER_CANCEL and ACT_REQUESTER_PREVIEW. The file selector is the
// base: the font and texture selectors are file selectors with gadgets of their own, whose
// records go with their window. Their words come from the script "Selectors".
// Sections: texts, file selector, font selector, colour selector, texture selector.
#pragma once
#include "selectors/texts.h"
#include "selectors/filesel.h"
#include "selectors/fontsel.h"
#include "selectors/coloursel.h"
#include "selectors/texsel.h"
