// Lens flares: a halo on the sun and a row of flare images along the line from the sun
// through the centre of the screen, as visible as the sky around the sun in the finished
// frame. Definitions (T_GLARE, vision/scenelinks.h) come from a script's "Flares" section.
// Sections: definitions, visibility and placement, drawing.
#pragma once
#include <cstdint>
#include <string>
#include "limner/colour.h"
#include "vision/scenelinks.h"

// ---- definitions ---------------------------------------------------------------------------

T_GLARE *NewGlare(t_List *list, const char *name);   // null without memory
void RemoveGlare(t_Node *node);                       // a flare list's free function
// The "Flares" section of the enciphered script (cipher mode 1); `source` as for particles.
void LoadGlares(t_scene *source, const char *script, t_List *list);
// Every glare of the list as one "Flares" section that LoadGlares reads back equal; written
// enciphered (cipher mode 1, "<path>.crf") in one step. False when not written.
bool SaveGlares(const char *path, t_List *list);
std::string GlareScriptText(t_List *list);   // the section's plain text

// ---- visibility and placement ------------------------------------------------------------------

struct T_GLARE_CLIP {
    int32_t x0, y0, x1, y1;    // pixels, the clip rectangle
};

// 0 to 255 from the sky pixels of an n x n sample: (256 div n²) per pixel whose red, green
// and blue each lie within 10 of the sky's. n 0 gives 255.
uint32_t MeasureGlareVisibility(const uint32_t *argb, uint32_t count, uint32_t n, const T_RGBA &sky);
// Whether the sun counts: in front of the near limit and strictly inside the rectangle.
bool GlareSunInside(const fvector &sun, const T_GLARE_CLIP &clip, float nearlimit);
// Where an image at `position` along the line lands.
void PlaceGlareImage(const fvector &sun, const T_GLARE_CLIP &clip, float position, float *x, float *y);
// Whether an image of that detail level shows at the control's level.
bool GlareImageShows(uint16_t image, uint16_t control);

// ---- drawing -----------------------------------------------------------------------------------

// Reads the frame around the sun and draws the halo and the images inside the 3D view, or
// outside one inside the clip rectangle; the visibility it found.
uint32_t DisplayGlare(T_GLARE_CONTROL *control);
