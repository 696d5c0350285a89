// Keyframe tracks: a position track of points with slopes, a rotation track of turns about
// axes and a camera's roll track, evaluated at a frame from the key found last.
#include <cmath>
#include <cstring>
#include "exec/memory.h"
#include "geodex/quaternion.h"
#include "vision/anim.h"
#include "vision/animinternal.h"

namespace {

bool HasKeys(const T_KEY_TRACK &track)
{
    return track.count != 0 && track.keys != nullptr;
}

// The track time of t. A clamped track that passed its end stops playing.
float TrackTime(const T_KEY_TRACK &track, float t, uint32_t *flags)
{
    // One key at frame 0 makes a track of length 0: it is one frame long.
    const float length = float(track.length != 0 ? track.length : 1u);
    const uint32_t loop = *flags & ANIMF_LOOP;
    if (loop == 4 || loop == 8) {
        return std::fmod(t, length);
    }
    if (t > length - 1.0f) {
        *flags &= ~ANIMF_PLAYING;
        return length - 1.0f;
    }
    return t;
}

uint32_t WholeFrame(float u)
{
    if (!(u > 0.0f)) {
        return 0;
    }
    return u >= 4294967040.0f ? UINT32_MAX : uint32_t(u);
}

// The last key at or before the frame, searched from the one found last when that one is
// not past it.
template <typename Key>
const Key &FindKey(const T_KEY_TRACK &track, float u, uint32_t *cached)
{
    const Key *keys = static_cast<const Key *>(track.keys);
    const uint32_t f = WholeFrame(u);
    uint32_t i = *cached < track.count && keys[*cached].frame <= f ? *cached : 0;
    while (i + 1 < track.count && keys[i + 1].frame <= f) {
        i++;
    }
    *cached = i;
    return keys[i];
}

void TurnMatrix(const fvector &axis, float angle, FMATRIX *out)
{
    fvector a = axis;
    quaternion q;
    QuatFromAxisAngle(&a, &q, angle);
    QuatToFMatrix(&q, out);
}

void BaseMatrix(const T_KEYFRAME_NODE *node, FMATRIX *out)
{
    FMatMakeIdentity(out);
    for (int r = 0; r < 3; r++) {
        SetFMatRow(out, r, {node->base[r][0], node->base[r][1], node->base[r][2]});
    }
}

}  // namespace

void UpdateKeyframeAnim(T_RESOURCE *thing, float *frame)
{
    if (thing->node.type != RT_3D_OBJECTS && thing->node.type != RT_CONTEXTS) {
        return;
    }
    T_ANIM_NODE *anim = *AnimLink(thing);
    if (anim == nullptr || anim->controller == nullptr || anim->controller->kind != ANIM_KEYFRAME ||
        anim->controller->data == nullptr) {
        return;
    }
    T_KEYFRAME_NODE *node = reinterpret_cast<T_KEYFRAME_NODE *>(anim);
    if (!(node->flags & ANIMF_PLAYING)) {
        return;
    }
    const T_KEYFRAME_DATA *data = static_cast<const T_KEYFRAME_DATA *>(anim->controller->data);
    FMATRIX *matrix = GetAnimatedMatrix(thing);
    const float t = node->speed * *frame;
    if (HasKeys(data->position)) {
        const float u = TrackTime(data->position, t, &node->flags);
        const T_POS_KEY &key = FindKey<T_POS_KEY>(data->position, u, &node->poskey);
        const float d = u - float(key.frame);
        matrix->m[12] = key.position.x + key.slope.x * d;
        matrix->m[13] = key.position.y + key.slope.y * d;
        matrix->m[14] = key.position.z + key.slope.z * d;
    }
    if (HasKeys(data->rotation)) {
        const float u = TrackTime(data->rotation, t, &node->flags);
        const T_ROT_KEY &key = FindKey<T_ROT_KEY>(data->rotation, u, &node->rotkey);
        FMATRIX base, keybase = key.base, turn, sum;
        BaseMatrix(node, &base);
        TurnMatrix(key.axis, key.rate * (u - float(key.frame)), &turn);
        MulFMatrix(&keybase, &base, &sum);     // the base rotation first, then the key's base
        MulFMatrix(&turn, &sum, matrix);       // then the key's own turn; translation kept
    }
    if (HasKeys(data->roll) && thing->node.type == RT_CONTEXTS) {
        const float u = TrackTime(data->roll, t, &node->flags);
        const T_ROLL_KEY &key = FindKey<T_ROLL_KEY>(data->roll, u, &node->rollkey);
        // The roll is whole, not relative: it turns the base (or the rotation track's result)
        // about the camera's own view axis, in the sense of the rotation keys.
        FMATRIX base, roll;
        if (HasKeys(data->rotation)) {
            base = *matrix;
        } else {
            BaseMatrix(node, &base);
        }
        TurnMatrix({0.0f, 0.0f, 1.0f}, key.angle + key.rate * (u - float(key.frame)), &roll);
        MulFMatrix(&base, &roll, matrix);      // the roll first, in the camera's own frame
    }
    RefreshAnimatedCamera(thing);
}

void ResetKeyframeAnim(T_ANIM_NODE *anim)
{
    T_KEYFRAME_NODE *node = reinterpret_cast<T_KEYFRAME_NODE *>(anim);
    const FMATRIX *matrix = GetAnimatedMatrix(anim->owner);
    for (int r = 0; r < 3; r++) {
        std::memcpy(node->base[r], &matrix->m[4 * r], 3 * sizeof(float));
        node->base[r][3] = 0.0f;
    }
    const T_KEYFRAME_DATA *data =
        anim->controller != nullptr ? static_cast<const T_KEYFRAME_DATA *>(anim->controller->data) : nullptr;
    if (data != nullptr && HasKeys(data->rotation)) {
        T_ROT_KEY *keys = static_cast<T_ROT_KEY *>(data->rotation.keys);
        FMATRIX running, turn;
        FMatMakeIdentity(&running);
        for (uint32_t i = 0; i < data->rotation.count; i++) {
            keys[i].base = running;
            TurnMatrix(keys[i].axis, keys[i].angle, &turn);
            MulFMatrix(&turn, &running, &running);
        }
    }
    node->poskey = node->rotkey = node->rollkey = 0;
}

void FreeKeyframeData(T_ANIM_CONTROLLER *controller)
{
    T_KEYFRAME_DATA *data = static_cast<T_KEYFRAME_DATA *>(controller->data);
    if (data != nullptr) {
        FreeMemSafe(data->position.keys);
        FreeMemSafe(data->rotation.keys);
        FreeMemSafe(data->roll.keys);
    }
    FreeMemSafe(data);
    controller->data = nullptr;
}
