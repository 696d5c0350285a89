// Draws Sonobench's icon bank "AppSonobenchIcons": 0 the application (a waveform on a
// screen), 1 unused, then the buttons' icons 2 to 10 (once, once held, pause, stop, mute,
// rewind, forward, envelope, loop), 16 x 16 ARGB pictures of our own.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "content/iconbank.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "limner/bank.h"
#include "limner/raster.h"
#include "limner/texture.h"

namespace {

using Picture = std::vector<const char *>;   // 16 rows of 16: '.' clear, else a colour key

// Texels are alpha, red, green, blue from the top byte down: 'r' gives alpha ff, red c0, green 30,
// blue 30. The named colours are fully opaque. '.' and any key without a case fall to the default,
// which is fully clear, so a mistyped key shows as a hole and not as an error.
uint32_t Colour(char c)
{
    switch (c) {
    case '#': return 0xff202020;   // outline
    case 'b': return 0xff10407f;   // the waveform's blue
    case 'g': return 0xff30a040;   // play
    case 'r': return 0xffc03030;   // stop
    case 'y': return 0xffe0c020;   // envelope
    case 'w': return 0xfff0f0f0;
    case 'k': return 0xff808080;
    default: return 0x00000000;
    }
}

const Picture kApplication = {
    "................", ".##############.", ".#wwwwwwwwwwww#.", ".#wwwwbwwwwwww#.", ".#wwwbwbwwwwww#.",
    ".#wwbwwwbwwwbw#.", ".#wbwwwwwbwbww#.", ".#bwwwwwwwbwww#.", ".#wwwwwwwwwwww#.", ".##############.",
    "......####......", "....########....", "................", "................", "................",
    "................",
};
// Sixteen clear rows that fill index 1, so that the pictures after it keep the numbers the tool's
// button table uses.
const Picture kBlank = {
    "................", "................", "................", "................", "................",
    "................", "................", "................", "................", "................",
    "................", "................", "................", "................", "................",
    "................",
};
const Picture kOnce = {
    "................", "................", "....##..........", "....#g#.........", "....#gg#........",
    "....#ggg#.......", "....#gggg#......", "....#ggggg#.....", "....#ggggg#.....", "....#gggg#......",
    "....#ggg#.......", "....#gg#........", "....#g#.........", "....##..........", "................",
    "................",
};
// The triangle of kOnce moved two columns to the left, which makes room for the upright bar in
// columns 10 and 11. A change to one triangle needs the same change in the other.
const Picture kOnceHeld = {
    "................", "................", "..##......##....", "..#g#.....##....", "..#gg#....##....",
    "..#ggg#...##....", "..#gggg#..##....", "..#ggggg#.##....", "..#ggggg#.##....", "..#gggg#..##....",
    "..#ggg#...##....", "..#gg#....##....", "..#g#.....##....", "..##......##....", "................",
    "................",
};
const Picture kPause = {
    "................", "................", "...###...###....", "...#k#...#k#....", "...#k#...#k#....",
    "...#k#...#k#....", "...#k#...#k#....", "...#k#...#k#....", "...#k#...#k#....", "...#k#...#k#....",
    "...#k#...#k#....", "...#k#...#k#....", "...#k#...#k#....", "...###...###....", "................",
    "................",
};
const Picture kStop = {
    "................", "................", "................", "...##########...", "...#rrrrrrrr#...",
    "...#rrrrrrrr#...", "...#rrrrrrrr#...", "...#rrrrrrrr#...", "...#rrrrrrrr#...", "...#rrrrrrrr#...",
    "...#rrrrrrrr#...", "...#rrrrrrrr#...", "...##########...", "................", "................",
    "................",
};
const Picture kMute = {
    "................", "................", "......#.........", ".....##.........", "....#k#...#...#.",
    "####kk#....#.#..", "#kkkkk#.....#...", "#kkkkk#....#.#..", "####kk#...#...#.", "....#k#.........",
    ".....##.........", "......#.........", "................", "................", "................",
    "................",
};
const Picture kRewind = {
    "................", "................", "................", "......#......#..", ".....##.....##..",
    "....#b#....#b#..", "...#bb#...#bb#..", "..#bbb#..#bbb#..", "..#bbb#..#bbb#..", "...#bb#...#bb#..",
    "....#b#....#b#..", ".....##.....##..", "......#......#..", "................", "................",
    "................",
};
// The exact mirror image of kRewind, row by row.
const Picture kForward = {
    "................", "................", "................", "..#......#......", "..##.....##.....",
    "..#b#....#b#....", "..#bb#...#bb#...", "..#bbb#..#bbb#..", "..#bbb#..#bbb#..", "..#bb#...#bb#...",
    "..#b#....#b#....", "..##.....##.....", "..#......#......", "................", "................",
    "................",
};
const Picture kEnvelope = {
    "................", "................", "....#...........", "...#y#..........", "...#y#..........",
    "..#yy#..........", "..#yy###########", "..#yyyyyyyyyyyy#", ".#yyyyyyyyyyyyy#", ".#yyyyyyyyyyyyy#",
    ".#yyyyyyyyyyyyyy", "#yyyyyyyyyyyyyyy", "################", "................", "................",
    "................",
};
const Picture kLoop = {
    "................", "................", "....######......", "...#gggggg#.....", "..#g#....#g#.#..",
    "..#g#.....#g##..", "..#g#......#g#..", "..#g#.....#ggg#.", "..............#.", ".#ggg#.....#g#..",
    "..#g#......#g#..", "..##g#.....#g#..", "..#.#g#....#g#..", ".....#gggggg#...", "......######....",
    "................",
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sonobenchicons <texture bank folder>\n");
        return 1;
    }
    InitResourceSystem("");
    InitTextureBankSystem();
    // The position in this list is the icon's index in the bank: kOnce at 2, kLoop at 10. The
    // tool's kButtons table names these numbers, so a new picture belongs at the end; put in the
    // middle it would shift the icon of each button after it.
    const std::vector<const Picture *> pictures = {&kApplication, &kBlank, &kOnce,    &kOnceHeld, &kPause, &kStop,
                                                   &kMute,        &kRewind, &kForward, &kEnvelope, &kLoop};
    const std::string path = std::string(argv[1]) + "/AppSonobenchIcons.bnk";
    const bool ok = contentgen::WriteIconBank(path, "sonobench", uint32_t(pictures.size()), [&](uint32_t i, uint32_t *texels) {
        const Picture &p = *pictures[i];
        // The loop below reads rows 0 to 15 without a further check, so a picture with another
        // number of rows is refused here before a row past the vector's end could be read.
        if (p.size() != 16) {
            return false;
        }
        for (uint32_t y = 0; y < 16; y++) {
            for (uint32_t x = 0; x < 16; x++) {
                // Texels lie row after row: x 5 of row 2 goes to 2 * 16 + 5 = 37. The length is
                // tested before the character is read, so a row that is not 16 long is drawn clear
                // over its whole width instead of being read past its end.
                texels[y * 16 + x] = Colour(std::strlen(p[y]) == 16 ? p[y][x] : '.');
            }
        }
        return true;
    });
    // The two systems are closed in the reverse order of their start, on success and failure
    // alike. The outcome is already in ok and the path is a string of our own, so both can still
    // be used for the message and the exit code.
    RemoveTextureBankSystem();
    CloseResourceSystem();
    if (!ok) {
        std::fprintf(stderr, "sonobenchicons: %s could not be written\n", path.c_str());
    }
    return ok ? 0 : 1;
}
