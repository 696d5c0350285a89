// The textures that particle and flare scripts name: opened only inside the texture tree.
#pragma once

struct t_scene;
struct T_TEXTURE;

// A relative name below the tree: no drive, no leading separator, no ".." component.
bool IsTextureTreeName(const char *name);
// Through the scene's texture folder when `source` is given, else the texture list's own;
// null (logged once by the caller's name) when refused or missing.
T_TEXTURE *OpenEffectTexture(t_scene *source, const char *name, const char *caller);
void ReleaseEffectTexture(T_TEXTURE **texture);
