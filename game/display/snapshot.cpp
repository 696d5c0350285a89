// The players' car snapshots: the 64 x 32 "SnapShot" texture of each player's 2,048-byte
// picture block, taken of the car's own scene when the car is bound to the player, or set from
// a replay's or an online profile's block.
#include "car/car.h"
#include "exec/log.h"
#include "exec/resources.h"
#include "game/display/display.h"
#include "game/players/players.h"
#include "game/vehicles/vehicles.h"
#include "intuition/intuition.h"
#include "limner/devres.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/raster.h"
#include "limner/texture.h"
#include "vision/context.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/viewport.h"

#include <algorithm>
#include <cstring>

namespace {

// A car's picture is made by drawing its model alone in the screen's top left corner twice, on two
// backgrounds, and comparing the results to find which pixels the car covers. The masked pixels
// are compressed to DXT3 and stored both in the player's fixed block and in the texture, which is
// created on first need. Pictures from elsewhere enter at the storing step, already compressed.
// Drawing borrows the car's scene, so object visibility is changed before the passes and set again
// after them.
constexpr uint16_t kSnapWidth = 64, kSnapHeight = 32;
constexpr uint32_t kSnapOpenFlags = 76;
constexpr int32_t kSnapLod = 6, kSnapAspect = 1;          // 64 wide, twice as wide as high
// Opposite in red, green and blue, so a background pixel differs between the passes in all three
// channels.
constexpr uint32_t kKeyA = 0xFFFF00FFu, kKeyB = 0xFF00FF00u;   // the two backgrounds of the coverage test
constexpr uint32_t kHiddenObjects = 64;                   // top objects of a car scene whose state is kept

T_PLAYER *PlayerOf(const cCar *car)
{
    // The racers' slots are searched first, and the player list only when no slot pairs this car
    // with a player. A null car fails both loop conditions and gives null.
    for (uint32_t i = 0; car != nullptr && i < _InGameBase.cars && i < GAME_RACERS; ++i) {
        if (_InGameBase.racers[i].car == car && _InGameBase.racers[i].player != nullptr) {
            return _InGameBase.racers[i].player;
        }
    }
    for (t_Node *n = _GameBase.players.head; car != nullptr && n != nullptr && n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<T_PLAYER *>(n)->Car == car) {
            return reinterpret_cast<T_PLAYER *>(n);
        }
    }
    return nullptr;
}

// Whether the scene has a light that is on.
bool HasLight(t_scene *scene)
{
    // Any entry on the list counts; the lights' own settings are not looked at.
    return !IsListEmpty(&scene->lights);
}

// The lights stay in the scene, so the next snapshot of it finds them and adds none.
void AddSnapshotLights(t_scene *scene)
{
    T_LIGHT_INIT sky = {3, {0.0f, 0.0f, 1000.0f}, {0.0f, 0.0f, -1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}, 0, 1.0f};
    CreateResource(&scene->lights, "Sky Light", &sky, RF_OWNNAME);
    // The direction is the unit vector from this position to the origin: (0, 1000, -500) divided
    // by its length, about 1118.
    T_LIGHT_INIT key = {3, {0.0f, -1000.0f, 500.0f}, {0.0f, 0.8944f, -0.4472f}, {0.8f, 0.8f, 0.8f, 1.0f}, 0, 1.0f};
    CreateResource(&scene->lights, "Snapshot Light", &key, RF_OWNNAME);
}

// One pass of the scene on the background colour into the ARGB raster.
bool RenderPass(T_VIEWPORT *viewport, uint32_t background, T_RASTER *out)
{
    viewport->config->clearcolour = background;
    // When the scene cannot begin, nothing has been allocated or drawn and the output raster is
    // left as it was.
    if (BeginScene() == 0) {
        return false;
    }
    RenderViewPort(viewport);
    // The queued drawing has to be carried out before the pixels are read back below.
    FlushDrawBuffers();
    T_RASTER screen;
    InitRaster(&screen);
    AllocRaster(&screen, RM_SCREEN, kSnapWidth, kSnapHeight);
    // Remembered because the raster is freed before the result is returned. A failed allocation
    // still clears the corner and ends the scene.
    const bool read = screen.data != nullptr;
    if (read) {
        ReadRaster(&screen, 0, 0, 1);
        // Converting to 32-bit ARGB lets the caller compare the passes pixel by pixel, whatever
        // the screen's own format.
        ConvertRaster(&screen, out, RM_ARGB_8888);
    }
    // The corner goes black again: nothing of the pass shows in a frame presented now.
    SetClipFullScreen();
    DrawRectangle(0, 0, int16_t(kSnapWidth), int16_t(kSnapHeight), 0xFF000000u);
    FlushDrawBuffers();
    EndScene();
    FreeRaster(&screen);
    return read && out->data != nullptr;
}

}  // namespace

void Game_NewSnapShot(T_PLAYER *player)
{
    // A player who already has a texture keeps it, so callers may ask each time they need one.
    if (player == nullptr || player->snapshot != nullptr || _LimnerBase.display == nullptr) {
        return;
    }
    T_TEXTURE_DESC desc{};
    desc.flags = TEXF_ALPHA | TEXF_HARD_ALPHA;
    desc.format = RM_DXT3;
    desc.largelod = desc.smalllod = kSnapLod;
    desc.aspect = kSnapAspect;
    desc.addressu = desc.addressv = 3;
    auto *t = reinterpret_cast<T_TEXTURE *>(
        CreateResource(&_LimnerBase.display->textures, "SnapShot", &desc, kSnapOpenFlags));
    // The size must match exactly, since a whole picture block is copied in next. At one byte a
    // pixel, 64 x 32 in DXT3 is 2,048 bytes.
    if (t == nullptr || t->data == nullptr || t->datasize != PLAYER_SNAPSHOT_BYTES) {
        myprintf(1, "Game_NewSnapShot: no snapshot texture for %s", player->Name.text != nullptr ? player->Name.text : "");
        if (t != nullptr) {
            RemoveResource(&t->resource);
        }
        return;
    }
    std::memcpy(t->data, player->fixed.Snapshot, PLAYER_SNAPSHOT_BYTES);
    LockResource(&t->resource);
    player->snapshot = t;
}

void Game_SetSnapShotPixels(const uint8_t *pixels, T_PLAYER *player)
{
    if (pixels == nullptr || player == nullptr) {
        return;
    }
    // If no texture can be made, the player's block is still filled, and a later Game_NewSnapShot
    // starts from it.
    Game_NewSnapShot(player);
    T_TEXTURE *t = player->snapshot;
    const uint32_t bytes = t != nullptr ? std::min<uint32_t>(t->datasize, PLAYER_SNAPSHOT_BYTES) : PLAYER_SNAPSHOT_BYTES;
    std::memcpy(player->fixed.Snapshot, pixels, bytes);
    if (t != nullptr) {
        std::memcpy(t->data, pixels, bytes);
        // The new bytes are in the texture's memory copy; this passes them on to the device.
        DownloadTexture(t);
    }
}

void Game_TakeCarSnapShot(cCar *car)
{
    T_PLAYER *player = PlayerOf(car);
    if (player == nullptr || car->cardisplay.carscene == nullptr || car->cardisplay.model == nullptr ||
        _LimnerBase.display == nullptr) {
        return;
    }
    cCarDisplay &d = car->cardisplay;
    Game_SetCarLODBias(car, 0);
    Game_NewSnapShot(player);
    // Leaving here is still free of clean-up, as no object has been hidden yet.
    if (player->snapshot == nullptr) {
        return;
    }
    t_scene *scene = d.carscene;
    // Only the car, without its shadow: each top object's state comes back afterwards.
    uint32_t kept[kHiddenObjects] = {};
    uint32_t count = 0;
    // The count ties each object to its slot in kept, and the loop at the end walks the list the
    // same way, so the top objects must keep their order in between.
    for (t_Node *n = scene->root.resource.children.head; n != nullptr && n->succ != nullptr; n = n->succ, ++count) {
        auto *o = reinterpret_cast<t_object *>(n);
        if (count < kHiddenObjects) {
            kept[count] = o->flags & OBJF_HIDDEN;
        }
        o->flags |= OBJF_HIDDEN;
    }
    const uint32_t modelkept = d.model->flags & OBJF_HIDDEN;
    // After the loop, because the loop may have hidden the model itself.
    d.model->flags &= ~uint32_t(OBJF_HIDDEN);
    if (d.shadow != nullptr) {
        d.shadow->flags |= OBJF_HIDDEN;
    }
    if (!HasLight(scene)) {
        AddSnapshotLights(scene);
    }
    t_List selection;
    InitList(&selection, "Snapshot", nullptr, 0);
    T_VP_SELECTED picked{};
    picked.object = d.model;
    // The node lies on the stack, so the viewport that uses this list is deleted before the
    // function returns.
    AddTail(&selection, &picked.node);
    T_VIEWPORT_INIT init{};
    init.scene = scene;
    init.selection = &selection;
    T_VIEWPORT *viewport = NewViewPort(&init);
    if (viewport != nullptr) {
        // Clearing puts each pass's background colour down; the selection limits the view to the
        // one object on the list.
        viewport->config->flags |= VPF_CLEAR | VPF_SELECTION;
        viewport->config->pitch = 0.35f;
        viewport->config->yaw = 0.6f;
        const T_RPOS rect = {0, 0, int16_t(kSnapWidth), int16_t(kSnapHeight)};
        Set3DContextFromRpos(&rect, &viewport->context);
        CalcSelectionCenter(viewport);
        // Fitting comes last, once the angles, the corner's shape and the centre it works from are
        // set.
        FitViewPort(viewport, 0);
        T_RASTER a, b;
        InitRaster(&a);
        InitRaster(&b);
        // A failed first pass skips the second. Both rasters were initialised above, so they can
        // be freed either way.
        if (RenderPass(viewport, kKeyA, &a) && RenderPass(viewport, kKeyB, &b)) {
            // Covered: the car's pixel is the same on both backgrounds.
            auto *pa = reinterpret_cast<uint32_t *>(a.data);
            const auto *pb = reinterpret_cast<const uint32_t *>(b.data);
            for (uint32_t i = 0; i < uint32_t(kSnapWidth) * kSnapHeight; ++i) {
                // Alpha is left out of the comparison. A body pixel 0x203040 in both passes
                // becomes 0xFF203040; magenta against green becomes 0, fully transparent.
                const bool covered = (pa[i] & 0x00FFFFFFu) == (pb[i] & 0x00FFFFFFu);
                pa[i] = covered ? (pa[i] | 0xFF000000u) : 0x00000000u;
            }
            uint8_t packed[PLAYER_SNAPSHOT_BYTES];
            // If compression fails, the player keeps the picture from before.
            if (CompressDXT(a.data, RM_ARGB_8888, packed, RM_DXT3, kSnapWidth, kSnapHeight) >= 0) {
                Game_SetSnapShotPixels(packed, player);
            }
        }
        FreeRaster(&a);
        FreeRaster(&b);
        DelViewPort(viewport);
    }
    // Also runs when no viewport could be made, since the objects were hidden before that was
    // known.
    count = 0;
    for (t_Node *n = scene->root.resource.children.head; n != nullptr && n->succ != nullptr; n = n->succ, ++count) {
        auto *o = reinterpret_cast<t_object *>(n);
        o->flags = (o->flags & ~uint32_t(OBJF_HIDDEN)) | (count < kHiddenObjects ? kept[count] : 0u);
    }
    d.model->flags = (d.model->flags & ~uint32_t(OBJF_HIDDEN)) | modelkept;
    if (d.shadow != nullptr) {
        d.shadow->flags &= ~uint32_t(OBJF_HIDDEN);
    }
}
