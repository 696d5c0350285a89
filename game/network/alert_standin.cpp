// Stand-in for the front end's alert (menu gadgets) until the front end is built: it keeps the
// real one's name, logs the text and records its call.
#include "exec/log.h"
#include "game/gamebase.h"
#include "game/network/netplayers.h"

void Game_DisplayAlert(const char *text)
{
    Game_RecordStandIn("Game_DisplayAlert");
    myprintf(1, "Alert: %s", text != nullptr ? text : "");
}
