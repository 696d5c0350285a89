// The local players' menu controllers as key messages, so that a game pad drives the menus.
#include "car/carobject.h"
#include "game/players/players.h"
#include "game/race/progress.h"
#include "game/vehicles/vehicles.h"
#include "intuition/input.h"
#include "platform/clock.h"

// Turns the local players' menu controls into key messages by comparing two successive samples of
// control bits. Each poll walks the active players, works out whether a player's car still races,
// and passes the freshly read bits to the step together with that player's slot here. The slot
// carries the last bits and the repeat time from one poll to the next, so a slot must stay with
// the same player.
T_MENU_KEYS _MenuKeys[GAME_ACTIVE_PLAYERS];

namespace {

constexpr uint32_t kArrows = MENU_UP | MENU_DOWN | MENU_LEFT | MENU_RIGHT;
constexpr struct {
    uint32_t bit;
    uint16_t key;
} kKeys[] = {{MENU_UP, KEYCODE_UP},   {MENU_DOWN, KEYCODE_DOWN},  {MENU_LEFT, KEYCODE_LEFT},
             {MENU_RIGHT, KEYCODE_RIGHT}, {MENU_OK, KEYCODE_ENTER}, {MENU_BACK, KEYCODE_BACKSPACE}};

void Post(uint16_t key) { PostKeyMessage(key, GAME_KEY_QUALIFIER); }

}  // namespace

void Game_MenuKeysStep(T_MENU_KEYS *keys, uint32_t bits, uint32_t now, bool racing)
{
    // The samples shift before any return, so a button held through the racing state is not taken
    // for a new press afterwards. With 0x01 before and 0x11 now, pressed is 0x10.
    keys->previous = keys->current;
    keys->current = bits;
    const uint32_t pressed = bits & ~keys->previous;
    if ((pressed & MENU_START) != 0) {
        Post(KEYCODE_ESCAPE);
        // An arrow already held when Start goes down also waits the full first delay before it
        // repeats.
        keys->repeatat = now + GAME_KEY_FIRST_REPEAT;
    }
    if (racing) {
        return;
    }
    bool posted = false;
    for (const auto &k : kKeys) {
        if ((pressed & k.bit) != 0) {
            Post(k.key);
            posted = true;
        }
    }
    if (posted) {
        keys->repeatat = now + GAME_KEY_FIRST_REPEAT;
        return;
    }
    const uint32_t held = bits & keys->previous & kArrows;
    // Signed: the clock wraps.
    if (held == 0 || int32_t(now - keys->repeatat) < 0) {
        return;
    }
    for (const auto &k : kKeys) {
        if ((held & k.bit) != 0) {
            Post(k.key);
        }
    }
    // Counted from the due time, not from now, so a late frame does not stretch the rate: due at
    // 1400 and served at 1410, the next repeat is due at 1425.
    keys->repeatat += GAME_KEY_REPEAT;
}

void Game_ControllerMenuKeys(T_PLAYER *player, uint32_t slot)
{
    if ((Game_GetFlags() & GAME_INPUT_CAPTURE) != 0 || slot >= GAME_ACTIVE_PLAYERS) {
        return;
    }
    const uint32_t flags = Game_GetFlags();
    const bool racing = Game_RaceRuns() && player != nullptr && player->Car != nullptr &&
                        (player->Car->flags & GAME_CAR_OUT_OF_RACE) == 0 &&
                        (flags & (GAME_PAUSED | GAME_REPLAY_PLAYING)) == 0;
    Game_MenuKeysStep(&_MenuKeys[slot], Game_ReadMenuMapper(player, slot), platform::SystemMilliseconds(), racing);
}

void Game_PollLocalPlayerInputs()
{
    for (uint32_t i = 0; i < _GameBase.playersinrace && i < GAME_ACTIVE_PLAYERS; i++) {
        if (T_PLAYER *player = _GameBase.activeplayers[i]) {
            Game_ControllerMenuKeys(player, i);
        }
    }
}

void Game_InstallPlayerInputPoll() { SetPlayerInputPollHook(Game_PollLocalPlayerInputs); }
void Game_RemovePlayerInputPoll() { SetPlayerInputPollHook(nullptr); }
