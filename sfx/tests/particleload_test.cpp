// The "Particules" section read from enciphered scripts: every keyword, the clamps and
// refusals, attachments by index, and damaged or unenciphered files.
#include "sfx/tests/sfx_fixture.h"

using sfxtest::SfxTest;

namespace {

// Tests of LoadParticules, each reading a script into the fixture's list and checking the
// definitions there. Those that expect messages call CatchLog before loading and then search the
// captured lines with Logged.
class ParticleLoad : public SfxTest {
protected:
    // Looks for the text anywhere within a captured line, so a test need not repeat the whole
    // message.
    bool Logged(const std::string &text)
    {
        for (const std::string &line : exectest::gLog) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// Each NAME opens a definition and the lines after it belong to that one. ATTACH takes a slot, the
// number of a definition counted from 1, and a period: "ATTACH 0 2 3" puts the second definition
// in slot 0 with period 3. Smoke and Dust carry the values that are out of range.
const char *const kAll =
    "[Particules]\r\n"
    "NAME Sparks\r\n"
    "COLOURS -1 -16777216 255 65280 16711680 1 2\r\n"
    "FLAGS 5\r\nEMITX 1.5\r\nEMITY -2\r\nEMITZ 3\r\nREMITX 0.5\r\nREMITY 0.25\r\nREMITZ 4\r\n"
    "STARTSIZE 2\r\nENDSIZE 12\r\nWEIGHT -9.8\r\nRWEIGHT 1\r\nNBPARTICULES 40\r\nTEXTURE spark\r\n"
    "BLEND 1\r\nNUM_STATES 3\r\nLIFETIME 2.5\r\nRLIFETIME 0.5\r\nSTART_ROT 100\r\nEND_ROT 200\r\n"
    "RAND_ROT 300\r\nAIR_FRICTION 0.1\r\nANIM_FROM 1\r\nANIM_TO 5\r\nANIM_MODE 2\r\nANIM_SPEED 3\r\n"
    "CHUCK_TIME 250\r\nPLOPX -4\r\nPLOPY 7\r\nATTACH 0 2 3\r\nATTACH 1 9 0\r\n"
    "NAME Smoke\r\nNUM_STATES 0\r\nATTACH 1 0 0\r\n"
    "NAME Dust\r\nNUM_STATES 9\r\nATTACH 2 1 0\r\nNBPARTICULES 999999\r\n";

TEST_F(ParticleLoad, EveryKeywordOfAnEncipheredScript)
{
    exectest::CatchLog();
    LoadParticules(nullptr, SaveScript("Sparks.ini", kAll).c_str(), &list);
    ASSERT_EQ(CountListEntries(&list), 3u);
    auto *d = reinterpret_cast<t_Particule_base *>(list.head);
    EXPECT_STREQ(d->node.name, "Sparks");
    // Colours are written as signed decimals of the packed form: -1 is 0xFFFFFFFF and -16777216 is
    // 0xFF000000.
    EXPECT_EQ(d->packed[0], 0xFFFFFFFFu);
    EXPECT_EQ(d->packed[1], 0xFF000000u);
    // 255, 65280 and 16711680 are pure blue, green and red. The components run from 0 to 255, not
    // from 0 to 1.
    EXPECT_EQ(d->colours[2].b, 255.0f);
    EXPECT_EQ(d->colours[3].g, 255.0f);
    EXPECT_EQ(d->colours[4].r, 255.0f);
    EXPECT_EQ(d->flags, 5u);
    EXPECT_FLOAT_EQ(d->emit[0], 1.5f);
    EXPECT_FLOAT_EQ(d->emit[1], -2.0f);
    EXPECT_FLOAT_EQ(d->emit[2], 3.0f);
    EXPECT_FLOAT_EQ(d->remit[0], 0.5f);
    EXPECT_FLOAT_EQ(d->remit[1], 0.25f);
    EXPECT_FLOAT_EQ(d->remit[2], 4.0f);
    EXPECT_FLOAT_EQ(d->startsize, 2.0f);
    EXPECT_FLOAT_EQ(d->endsize, 12.0f);
    EXPECT_FLOAT_EQ(d->weight, -9.8f);
    EXPECT_FLOAT_EQ(d->rweight, 1.0f);
    EXPECT_EQ(d->count, 40);
    EXPECT_STREQ(d->texturename.text, "spark");
    EXPECT_EQ(d->blend, 1);
    // BLEND 1 must also set the additive drawing code, not just the blend field.
    EXPECT_EQ(d->drawmode, 0xD811);
    EXPECT_EQ(d->states, 3);
    EXPECT_FLOAT_EQ(d->lifetime, 2.5f);
    EXPECT_FLOAT_EQ(d->rlifetime, 0.5f);
    EXPECT_FLOAT_EQ(d->startrot, 100.0f);
    EXPECT_FLOAT_EQ(d->endrot, 200.0f);
    EXPECT_FLOAT_EQ(d->randrot, 300.0f);
    EXPECT_FLOAT_EQ(d->airfriction, 0.1f);
    EXPECT_EQ(d->animfrom, 1);
    EXPECT_EQ(d->animto, 5);
    EXPECT_EQ(d->animmode, 2);
    EXPECT_EQ(d->animspeed, 3);
    EXPECT_EQ(d->chucktime, 250);
    EXPECT_EQ(d->plopx, -4);
    EXPECT_EQ(d->plopy, 7);

    // Definitions stand in the list in script order. The casts rely on the node being at the start
    // of the definition.
    auto *smoke = reinterpret_cast<t_Particule_base *>(d->node.succ);
    auto *dust = reinterpret_cast<t_Particule_base *>(smoke->node.succ);
    struct Case { const t_Particule_base *definition; uint32_t slot; const t_Particule_base *to; uint32_t period; const char *why; };
    // Sparks names definitions that come later in the script, and its index 9 ends at Dust, the
    // last of the finished list. The indices therefore have to be resolved after all the
    // definitions are read, not line by line.
    const Case cases[] = {
        {d, 0, smoke, 3, "the trail: the second definition"},
        {d, 1, dust, 0, "an index beyond the list: the last definition"},
        {smoke, 1, nullptr, 0, "index 0: none"},
        {dust, 0, nullptr, 0, "a refused slot leaves none"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.definition->attach[c.slot].definition, c.to) << c.why;
        EXPECT_EQ(c.definition->attach[c.slot].period, c.period) << c.why;
    }
    EXPECT_EQ(smoke->states, 1) << "NUM_STATES 0 would divide the life by zero";
    EXPECT_EQ(dust->states, PARTICULE_MAX_STATES) << "above 6 it would read past the seven colours";
    EXPECT_EQ(dust->count, 65535) << "a huge count is capped";
    EXPECT_TRUE(Logged("ATTACH slot 2 of Dust refused"));
    EXPECT_TRUE(Logged("NUM_STATES 0 of Smoke taken as 1"));
}

TEST_F(ParticleLoad, BadLinesAreReportedAndSkipped)
{
    exectest::CatchLog();
    // One fault per line: a value before any NAME, two texture paths leading out of the tree, an
    // unknown keyword, a count above 16 bits, and a last line cut short after two colours.
    const std::string text = "[Particules]\r\nLIFETIME 3\r\nNAME A\r\nTEXTURE ..\\..\\secret\r\nTEXTURE C:\\x\r\n"
                             "BOGUS 1 2\r\nNAME B\r\nNBPARTICULES 70000\r\nCOLOURS 1 2";
    LoadParticules(nullptr, SaveScript("Bad.ini", text).c_str(), &list);
    ASSERT_EQ(CountListEntries(&list), 2u) << "a cut text keeps what was read";
    auto *a = reinterpret_cast<t_Particule_base *>(list.head);
    // 4.0 is the default lifetime, so the 3 read before the first NAME has not leaked into A.
    EXPECT_EQ(a->lifetime, 4.0f) << "a value before any NAME applies to nothing";
    EXPECT_EQ(a->texture, nullptr);
    EXPECT_TRUE(Logged("LIFETIME before NAME ignored"));
    EXPECT_TRUE(Logged("BOGUS"));
    // 70000 is capped at 65535; plain truncation to 16 bits would give 4464.
    EXPECT_EQ(reinterpret_cast<t_Particule_base *>(a->node.succ)->count, 65535);
    EXPECT_TRUE(Logged("Refused texture ..\\..\\secret"));
    EXPECT_TRUE(Logged("Refused texture C:\\x"));
}

TEST_F(ParticleLoad, OnlyTheEncipheredFormIsRead)
{
    exectest::CatchLog();
    const std::string plain = std::string(MakeResourcePath("Scripts")) + "Plain.ini";
    // The last argument 0 saves the text as it is, where SaveScript passes 1 to encipher it.
    SaveFile(plain.c_str(), kAll, uint32_t(std::strlen(kAll)), 0);
    LoadParticules(nullptr, plain.c_str(), &list);
    EXPECT_TRUE(IsListEmpty(&list)) << "no plain fallback";

    const std::string broken = std::string(MakeResourcePath("Scripts")) + "Broken.ini";
    const std::string junk(300, 'x');
    // Saved under the ".crf" name that belongs to the path loaded next, so the loader meets a file
    // that is present but is not a valid cipher text.
    SaveFile((broken + ".crf").c_str(), junk.data(), uint32_t(junk.size()), 0);
    LoadParticules(nullptr, broken.c_str(), &list);
    EXPECT_TRUE(IsListEmpty(&list)) << "a .crf that does not decipher loads nothing";
}

TEST_F(ParticleLoad, TextureNamesStayInsideTheTree)
{
    struct Case { const char *name; bool inside; };
    // Two dots inside a name, as in "a..b", are harmless, but ".." as a whole path step is refused
    // at the start and in the middle. A leading slash of either kind, a drive letter and an empty
    // name are refused too.
    const Case cases[] = {
        {"spark", true}, {"Effects\\spark", true}, {"a..b", true},
        {"..\\spark", false}, {"Effects\\..\\..\\x", false}, {"\\etc\\passwd", false},
        {"/etc/passwd", false}, {"C:spark", false}, {"", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsTextureTreeName(c.name), c.inside) << c.name;
    }
}

}  // namespace
