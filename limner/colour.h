// Colours of the rendering layer: the packed ARGB word that every drawing call takes,
// its byte record, the 565 word, float records on a 0-255 and a 0-1 scale, and
// hue/saturation/intensity for the colour pickers. Every function here is pure.
// Float-to-integer conversions truncate toward zero and keep the low eight bits of a
// channel: values outside the nominal range wrap, nothing is clamped.
// Sections: records, packing, float arithmetic, hue/saturation/intensity.
#pragma once
#include <cstdint>

// ---- records ----------------------------------------------------------------

struct T_COLOUR {       // read as a little-endian word it is the ARGB word
    uint8_t b, g, r, a;
};

struct T_RGBA {         // each channel nominally 0-255
    float r, g, b, a;
};

struct T_FCOLOUR {      // each channel nominally 0-1
    float r, g, b, a;
};

struct T_HSIA {
    float h;            // degrees, 0-359
    float s;            // 0-255
    float i;            // 0-255, the largest of r, g, b
    float a;            // 0-255, copied unchanged
};

// ---- packing and unpacking --------------------------------------------------

uint32_t GetConstantRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
uint32_t GetConstantTRGBA(const T_RGBA *c);
void IntToColour(uint32_t argb, T_COLOUR *out);
void RGBToColour(const T_RGBA *in, T_COLOUR *out);
void IntToRGBA(uint32_t argb, T_RGBA *out);
void IntToFColour(uint32_t argb, T_FCOLOUR *out);
uint32_t FColourToInt(const T_FCOLOUR *c);
uint16_t RGBToU16(uint8_t r, uint8_t g, uint8_t b);           // 565
uint32_t u16ToRGB(uint16_t colour);                            // 565 to ARGB, alpha 255, bits replicated
uint32_t FloatsToRGB(float r, float g, float b);              // parts added, not masked; alpha 0

// ---- float colour arithmetic ------------------------------------------------

void RGBAToFColour(const T_RGBA *in, T_FCOLOUR *out);
void FColourToRGBA(const T_FCOLOUR *in, T_RGBA *out);
void InitFColour(T_FCOLOUR *c, float r, float g, float b);    // alpha untouched
void ScaleFColour(const T_FCOLOUR *in, T_FCOLOUR *out, float factor);  // out.a untouched
void LerpFColour(const T_FCOLOUR *first, const T_FCOLOUR *second, float t, T_FCOLOUR *out);  // t = 1 gives first
void ClampFColour(T_FCOLOUR *c, float lo, float hi);
void ClampRGBA(T_RGBA *c);
uint32_t DarkenColour(uint32_t argb, uint8_t amount);          // each of r, g, b minus amount, modulo 256

// ---- hue, saturation, intensity ---------------------------------------------

void HueToFColour(T_FCOLOUR *out, float hue);                  // writes r, g, b only
void RGBToHSI(const T_RGBA *in, T_HSIA *out);
void HSIToRGB(const T_HSIA *in, T_RGBA *out);
