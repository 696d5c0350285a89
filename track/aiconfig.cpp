// The AI settings of a track and its turns as user-property text.
#include "track/internal.h"

using namespace trackint;

namespace {

// Writes a track and then its turns, in table order, as blocks of user-property text to an open
// file. WriteTrackAIConfig drives it: a block is a banner, the display lines from WriteHidden, a
// [TRACK] or [SECTION] head and the lines from WriteSettings. TypeLine serves the turn blocks; for
// a type of 5 or more it gives null and the caller leaves the TYPE line out.
const char *TypeLine(uint16_t type)
{
    static const char *const lines[] = {"TYPE=0\n", "TYPE=TURN\n", "TYPE=JUMP\n", "TYPE=LOOP\n", "TYPE=SLOPE\n"};
    return type < 5 ? lines[type] : nullptr;
}

void WriteHidden(FILE *file)
{
    std::fprintf(file, "[DISPLAY]\n");
    std::fprintf(file, "HIDE=1\n");
    std::fprintf(file, "KILL=1\n");
    std::fprintf(file, "\n");
}

// Speeds and braking power are rounded to whole numbers, madness to two decimals, so 0.1 is
// written as 0.10. The anglegain field gets no line.
void WriteSettings(FILE *file, const T_SPEED_CONFIG &c)
{
    std::fprintf(file, "MIN_SPEED=%1.0f\n", double(c.minspeed));
    std::fprintf(file, "MAX_SPEED=%1.0f\n", double(c.maxspeed));
    std::fprintf(file, "MADNESS=%1.2f\n", double(c.madness));
    std::fprintf(file, "BRAKING_POWER=%1.0f\n", double(c.brakingpower));
    std::fprintf(file, "IGNORE_SKILL=%d\n", (c.flags & TRACKF_IGNORE_SKILL) ? 1 : 0);
    std::fprintf(file, "USE_BOOST=%d\n", (c.flags & TRACKF_USE_BOOST) ? 1 : 0);
    std::fprintf(file, "USE_HANDBRAKE=%d\n", (c.flags & TRACKF_USE_HANDBRAKE) ? 1 : 0);
    std::fprintf(file, "\n\n");
}

}  // namespace

void WriteTrackAIConfig(FILE *file, T_TRACK *track)
{
    std::fprintf(file, "++++++++++++ Track : %s ++++++++++++\n", NameOf(track->name));
    WriteHidden(file);
    std::fprintf(file, "[TRACK]\n");
    std::fprintf(file, "NAME=%s\n", NameOf(track->name));
    WriteSettings(file, track->config);
    const uint32_t turns = GetTrackTurnCount(track);
    for (uint32_t i = 0; i < turns; i++) {
        const T_TURN *turn = GetTrackTurn(track, i);
        std::fprintf(file, "------------- Turn : %s -------------\n", NameOf(turn->name));
        WriteHidden(file);
        std::fprintf(file, "[SECTION]\n");
        if (const char *line = TypeLine(turn->config.type)) {
            std::fprintf(file, "%s", line);
        }
        WriteSettings(file, turn->config);
    }
}
