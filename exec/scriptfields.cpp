// Script reading by sections and fields, for the tools that read text tables word by word.
#include "exec/script.h"
#include "exec/scriptint.h"

bool FindMarkerCurrent(t_Script *script, const char *name)
{
    if (script == nullptr || script->cursor == nullptr) {
        return false;
    }
    return FindMarkerPoint(script, name, script->cursor);
}

char *GetField(t_Script *script)
{
    if (script == nullptr || script->cursor == nullptr) {
        return nullptr;
    }
    const ScriptToken kind = ReadScriptToken(script);
    if (kind == ScriptToken::End || script->word.text == nullptr) {
        return nullptr;
    }
    return script->word.text;
}
