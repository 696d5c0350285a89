// Tire marks on the world's ground: one material "TireMark" for the scene, and a mark ring on
// every visible mesh object, sized by the active player's tire-mark level.
#include "application/apphooks.h"
#include "exec/log.h"
#include "game/level/level.h"
#include "limner/display.h"
#include "limner/texture.h"
#include "vision/material.h"
#include "vision/object.h"
#include "vision/scene.h"
#include "vision/tyremarks.h"
#include "vision/userprops.h"
#include "vision/visionbase.h"

namespace {

// Game_InstallTireMarks makes the scene current, sets up its mark data, creates one shared
// material and walks the object tree to give each suitable object a ring. The texture is looked
// for in the scene's materials first and then in a file; with neither, the marks get an untextured
// mode. The steps share _VisionBase.scene, which has to be set before the material or a ring is
// made. A tire-mark level of 0 stops the work early.
constexpr uint16_t kTextureOpenFlags = GAME_BANK_OPEN;
constexpr uint32_t kTexturedMode = 0xBA19;
constexpr uint32_t kUntexturedMode = 0xA600;
constexpr uint8_t kAddressClamp = 3, kAddressWrap = 1;

// A texture of the scene's materials named "TireMarks".
T_TEXTURE *SceneTexture(t_scene *scene)
{
    for (t_Node *n = scene->materials.head; n != nullptr && n->succ != nullptr; n = n->succ) {
        for (T_TEXTURE *t : reinterpret_cast<T_MATERIAL *>(n)->maps) {
            if (t != nullptr && t->resource.node.name != nullptr && StrEqualNoCase(t->resource.node.name, "TireMarks")) {
                // The caller gets a hold of its own, which Game_CreateTireMarkMaterial gives back
                // with RemoveResource if the material cannot be made.
                t->resource.usecount++;
                return t;
            }
        }
    }
    return nullptr;
}

// Gives null without a display or when the file does not exist; the caller then falls back to
// untextured marks.
T_TEXTURE *FileTexture()
{
    T_DISPLAY *display = _LimnerBase.display;
    APPLICATION_STATE *app = _GameBase.appstate;
    const char *file = "TireMarks\\TireMarks";
    if (display == nullptr || ApplicationResourceExists(app, &display->textures, file, 0) == 0) {
        return nullptr;
    }
    return reinterpret_cast<T_TEXTURE *>(OpenApplicationResource(app, &display->textures, file, kTextureOpenFlags, 0));
}

void PrepareTree(t_List *children, T_MATERIAL *material)
{
    for (t_Node *n = children->head; n != nullptr && n->succ != nullptr; n = n->succ) {
        auto *object = reinterpret_cast<t_object *>(n);
        // An object that is refused a ring does not end the walk: its children are still tried.
        Game_PrepareObjectTireMarks(object, material);
        PrepareTree(&object->resource.children, material);
    }
}

}  // namespace

T_MATERIAL *Game_CreateTireMarkMaterial()
{
    t_scene *scene = _VisionBase.scene;
    if (scene == nullptr) {
        return nullptr;
    }
    T_TEXTURE *texture = SceneTexture(scene);
    if (texture == nullptr) {
        texture = FileTexture();
    }
    T_MATERIAL init{};
    SetDefaultMaterialParams(&init);
    auto *material = reinterpret_cast<T_MATERIAL *>(CreateResource(&scene->materials, "TireMark", &init, 0));
    if (material == nullptr) {
        myprintf(0, "Game_CreateTireMarkMaterial: no material for the tire marks");
        if (texture != nullptr) {
            RemoveResource(&texture->resource);
        }
        return nullptr;
    }
    if (texture != nullptr) {
        SetMaterialTextureAndMode(material, texture, 0);
        material->stages[0] = texture;
        // The address modes are written to the texture itself, so one found in the scene's
        // materials changes for its other users too.
        texture->addressu = kAddressClamp;
        texture->addressv = kAddressWrap;
        // Comes after SetMaterialTextureAndMode, which was given 0, so that this mode is the one
        // that stays.
        material->mode = kTexturedMode;
    } else {
        material->mode = kUntexturedMode;
    }
    return material;
}

void Game_PrepareObjectTireMarks(t_object *object, T_MATERIAL *material)
{
    const uint32_t level = _GameBase.tiremarks;
    if (level == 0 || object->collisionkind != COLLISION_MESH || (object->flags & OBJF_HIDDEN) != 0 ||
        object->vtlist == nullptr) {
        return;
    }
    // The object is put at detail level 0 before its ring is made.
    if ((object->flags & OBJF_LOD) != 0) {
        SetLOD(object, 0);
    }
    NewObjectTyreMarks(_VisionBase.scene, object, material, level);
}

void Game_FreeObjectTireMarks(t_object *object)
{
    // Whatever has marks lets them go: an object hidden since it got them too.
    if (object->tyremarks != nullptr) {
        FreeObjectTyreMarks(object);
    }
}

void Game_InstallTireMarks(t_scene *scene)
{
    if (scene == nullptr) {
        return;
    }
    // Set even when marks are off, and needed below because the material and the rings take the
    // scene from here and not from the argument.
    _VisionBase.scene = scene;
    if (_GameBase.tiremarks == 0) {
        return;
    }
    // A scene that already has its mark data keeps it on a repeated call.
    if (scene->tyremarks == nullptr) {
        InitSceneTyreMarks(scene);
    }
    T_MATERIAL *material = Game_CreateTireMarkMaterial();
    PrepareTree(&scene->root.resource.children, material);
}
