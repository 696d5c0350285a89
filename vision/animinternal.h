// What the animation sources share: where an animated thing keeps its node and its matrix.
#pragma once
#include "exec/resources.h"
#include "geodex/matrix.h"

struct T_ANIM_NODE;

T_ANIM_NODE **AnimLink(T_RESOURCE *owner);       // the object's or the camera's node field
FMATRIX *GetAnimatedMatrix(T_RESOURCE *owner);    // the object's local matrix, or the camera's
void RefreshAnimatedCamera(T_RESOURCE *owner);    // a camera's matrices follow its local matrix
