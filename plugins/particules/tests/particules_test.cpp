// The particle script writer against the game's loader, the set-up block "AppParticule",
// the pane's slider table, definition copies and the clip type.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "application/blocks.h"
#include "intuition/clipboard.h"
#include "plugins/particules/particules.h"
#include "sfx/tests/sfx_fixture.h"

namespace {

using sfxtest::SfxTest;

// Writes particle systems to a script, reads them back with LoadParticules and compares the two
// lists, then checks copying, the clip handler, the tool-state block and the slider conversions.
// The fixture adds a second list, back, to the list it gets from SfxTest, so that loaded, copied
// or pasted systems stand apart from their sources. Fill gives a system telling values and
// ExpectEqual compares two systems, leaving out attachments, which the tests check by pointer. The
// state and slider tests need no fixture. The last test runs control passes on a second thread
// while the main thread edits the same list under one semaphore.
class ParticulesScript : public SfxTest {
protected:
    t_List back{};
    void SetUp() override
    {
        SfxTest::SetUp();
        InitList(&back, "Particules", RemoveParticuleBase, 0);
    }
    void TearDown() override
    {
        // The list is emptied only while the particle base is started, and before
        // SfxTest::TearDown runs.
        if (_ParticuleBase.started) {
            EmptyList(&back, 0);
        }
        SfxTest::TearDown();
    }
    // The name is appended with no separator between, so the path from MakeResourcePath must
    // already end in one.
    std::string Path(const char *name) { return std::string(MakeResourcePath("Scripts")) + name; }
    // The index counts from 1: At(&list, 1) is the first system.
    t_Particule_base *At(t_List *l, uint32_t i) { return GetParticuleBase(l, i); }
};

// Every field the writer writes, distinct per system.
void Fill(t_Particule_base *d, uint32_t k)
{
    for (uint32_t i = 0; i < PARTICULE_COLOURS; i++) {
        // Unsigned arithmetic, so a large product wraps instead of overflowing. With k = 0 the
        // first two colours are 0x10203040 and 0x20406080; k = 1 adds one to each.
        d->packed[i] = 0x10203040u * (i + 1) + k;
        IntToRGBA(d->packed[i], &d->colours[i]);
    }
    // The top bit is set, so a writer or loader that goes through a signed number would show up as
    // a difference.
    d->flags = 0x80000005u + k;
    for (int i = 0; i < 3; i++) {
        // Tenths and thirds have no exact binary form, so a script that carries too few digits
        // gives back different bits.
        d->emit[i] = 0.1f * float(i + 1) + float(k);
        d->remit[i] = -1.0f / 3.0f * float(i + 1);
    }
    // A size of 1e-7 printed with six fixed decimals would read back as zero; it calls for a
    // writer that keeps significant digits.
    d->startsize = 0.3f + float(k), d->endsize = 1e-7f;
    d->weight = -9.81f, d->rweight = 123456.789f;
    d->count = uint16_t(40 + k);
    // The second name has a space in it, so the texture name must survive as one quoted word.
    AllocString(k == 0 ? "Spark.tga" : "Smoke Puff.tga", &d->texturename);
    SetParticuleBlendMode(d, uint16_t(k & 1));
    // The remainder keeps the number between 1 and PARTICULE_MAX_STATES, whatever k is.
    d->states = uint16_t(1 + k % PARTICULE_MAX_STATES);
    d->lifetime = 2.05f, d->rlifetime = -0.01f;
    d->startrot = 64.0f * 127, d->endrot = -8192.0f, d->randrot = 0.5f;
    d->airfriction = 0.0123f;
    d->animfrom = 1, d->animto = uint16_t(5 + k), d->animmode = 2, d->animspeed = 513;
    d->chucktime = uint16_t(250 + k);
    d->plopx = -4, d->plopy = int16_t(7 + k);
}

// Compares what Fill sets, apart from the unpacked colours. Attachments are left out because their
// pointers differ between two lists even when both mean the same system. Pass names as false when
// the name is expected to change on the way.
void ExpectEqual(const t_Particule_base *a, const t_Particule_base *b, bool names = true)
{
    if (names) {
        EXPECT_STREQ(a->node.name, b->node.name);
    }
    EXPECT_EQ(0, std::memcmp(a->packed, b->packed, sizeof(a->packed)));
    EXPECT_EQ(a->flags, b->flags);
    EXPECT_EQ(0, std::memcmp(a->emit, b->emit, sizeof(a->emit))) << "bit for bit";
    EXPECT_EQ(0, std::memcmp(a->remit, b->remit, sizeof(a->remit)));
    // The loop goes through pointers to members and compares bytes, so a difference in the last
    // bit fails, which a comparison with a tolerance would let pass.
    for (auto f : {&t_Particule_base::startsize, &t_Particule_base::endsize, &t_Particule_base::weight,
                   &t_Particule_base::rweight, &t_Particule_base::lifetime, &t_Particule_base::rlifetime,
                   &t_Particule_base::startrot, &t_Particule_base::endrot, &t_Particule_base::randrot,
                   &t_Particule_base::airfriction}) {
        EXPECT_EQ(0, std::memcmp(&(a->*f), &(b->*f), sizeof(float))) << a->*f << " " << b->*f;
    }
    EXPECT_EQ(a->count, b->count);
    EXPECT_STREQ(a->texturename.text, b->texturename.text);
    EXPECT_EQ(a->blend, b->blend);
    EXPECT_EQ(a->drawmode, b->drawmode);
    EXPECT_EQ(a->states, b->states);
    EXPECT_EQ(a->animfrom, b->animfrom);
    EXPECT_EQ(a->animto, b->animto);
    EXPECT_EQ(a->animmode, b->animmode);
    EXPECT_EQ(a->animspeed, b->animspeed);
    EXPECT_EQ(a->chucktime, b->chucktime);
    EXPECT_EQ(a->plopx, b->plopx);
    EXPECT_EQ(a->plopy, b->plopy);
}

TEST_F(ParticulesScript, EveryKeywordReadsBackEqualThroughTheGameLoader)
{
    const char *names[] = {"Sparks", "Smoke with spaces", "Dust \"quoted\""};
    for (uint32_t k = 0; k < 3; k++) {
        Fill(NewParticuleBase(&list, names[k]), k);
    }
    // Two systems attached to each other, and one to itself at its death.
    At(&list, 1)->attach[0] = {0, At(&list, 2), 3, 0};
    // System 1 points forward to system 2, and system 2 points back to system 1, so the loader has
    // to resolve a target that comes later in the script as well as one already read.
    At(&list, 2)->attach[1] = {0, At(&list, 1), 0, 0};
    At(&list, 3)->attach[1] = {0, At(&list, 3), 9, 0};
    const std::string path = Path("Every.ini");
    ASSERT_TRUE(SaveParticules(path.c_str(), &list));
    const auto scripts = root / "System" / "Resources" / "Scripts";
    EXPECT_TRUE(std::filesystem::exists(scripts / "Every.ini.crf")) << "written enciphered beside the .ini name";
    EXPECT_FALSE(std::filesystem::exists(scripts / "Every.ini")) << "no plain copy";
    // The loader gets the plain .ini name although only the .crf file exists, so this also checks
    // that it finds the enciphered file by itself.
    LoadParticules(nullptr, path.c_str(), &back);
    ASSERT_EQ(CountListEntries(&back), 3u);
    for (uint32_t k = 1; k <= 3; k++) {
        SCOPED_TRACE(k);
        // The third name is left out of the comparison because its double quotes come back as
        // single ones; the next check covers it.
        ExpectEqual(At(&back, k), At(&list, k), k != 3);
    }
    EXPECT_STREQ(At(&back, 3)->node.name, "Dust 'quoted'") << "a quote cannot stand in a quoted word";
    // The expected pointers are entries of back, not of list: an attachment has to be rebuilt
    // against the loaded systems.
    EXPECT_EQ(At(&back, 1)->attach[0].definition, At(&back, 2));
    EXPECT_EQ(At(&back, 1)->attach[0].period, 3u);
    EXPECT_EQ(At(&back, 2)->attach[1].definition, At(&back, 1));
    EXPECT_EQ(At(&back, 3)->attach[1].definition, At(&back, 3));
    EXPECT_EQ(At(&back, 3)->attach[1].period, 9u);
    EXPECT_EQ(At(&back, 1)->attach[1].definition, nullptr);
}

TEST_F(ParticulesScript, AttachmentsFollowTheListOrderAndALostTargetWritesNone)
{
    t_Particule_base *a = NewParticuleBase(&list, "A");
    t_Particule_base *b = NewParticuleBase(&list, "B");
    t_Particule_base *c = NewParticuleBase(&list, "C");
    a->attach[0] = {0, b, 2, 0};
    b->attach[0] = {0, a, 4, 0};
    c->attach[1] = {0, b, 0, 0};
    // The first deleted as the editor deletes it: attachments to it go first.
    ForgetParticuleTarget(&list, a);
    // Removal comes after ForgetParticuleTarget, which needs the pointer while other systems may
    // still hold it. B then moves up to position 1 and C to position 2.
    RemoveParticuleBase(&a->node);
    const std::string text = ParticuleScriptText(&list);
    EXPECT_EQ(text.find("ATTACH=0,"), std::string::npos) << "B's target is gone:\n" << text;
    // The numbers are the slot, the target's position counted from 1, and the period: C uses slot
    // 1, B is at position 1, and the period is 0.
    EXPECT_NE(text.find("ATTACH=1,1,0"), std::string::npos) << "C points at B, now first:\n" << text;
    // And a definition freed without the editor's care writes no index either.
    b->attach[0] = {0, reinterpret_cast<t_Particule_base *>(&back), 1, 0};
    // The pointer now holds the address of a t_List, which matches no system in the list, so the
    // writer must find no position for it and leave slot 0 out.
    EXPECT_EQ(ParticuleScriptText(&list).find("ATTACH=0,"), std::string::npos);
}

TEST_F(ParticulesScript, AnUnwritableFolderIsReported)
{
    t_List empty;
    InitList(&empty, "Particules", RemoveParticuleBase, 0);
    // The list is empty and valid, so only the path can make the first call fail; the second has
    // no path at all.
    EXPECT_FALSE(SaveParticules((std::string(MakeResourcePath("Scripts")) + "no\\such\\folder\\x.ini").c_str(), &empty));
    EXPECT_FALSE(SaveParticules(nullptr, &empty));
}

TEST_F(ParticulesScript, ACopyTakesEverythingButTheAttachments)
{
    t_Particule_base *s = NewParticuleBase(&list, "Source");
    Fill(s, 1);
    s->attach[0] = {1, s, 5, 0};
    // The copy is created under the same name because ExpectEqual compares names too.
    t_Particule_base *d = NewParticuleBase(&back, "Source");
    CopyParticuleBase(d, s);
    ExpectEqual(d, s);
    EXPECT_EQ(d->attach[0].definition, nullptr) << "a pointer into another list would dangle";
}

TEST_F(ParticulesScript, CutInOneListAndPasteIntoAnotherKeepsAttachmentsAmongThePasted)
{
    // The clip record as the clipboard keeps it: zeroed, then made by action 0.
    std::vector<uint8_t> record(sizeof(T_PARTICULE_CLIP));
    // The vector value-initialises its bytes, which gives the zeroed record that CLIP_INIT
    // expects. It frees only those bytes, so the systems the clip holds must be released with
    // CLIP_FREE at the end.
    void *clip = record.data();
    ASSERT_EQ(ParticuleClipHandler(CLIP_INIT, clip, nullptr), 1u);
    t_Particule_base *s = NewParticuleBase(&list, "Looped");
    Fill(s, 0);
    s->attach[1] = {0, s, 6, 0};
    t_Particule_base *other = NewParticuleBase(&list, "Other");
    other->attach[0] = {0, s, 1, 0};
    // The third member is the semaphore. It is null here because no other thread uses these lists;
    // the threaded test below passes a real one.
    T_PARTICULE_CLIP_PARAM cut{&list, s, nullptr};
    ASSERT_EQ(ParticuleClipHandler(CLIP_CUT, clip, &cut), 1u);
    ASSERT_EQ(CountListEntries(&list), 1u);
    EXPECT_EQ(other->attach[0].definition, nullptr) << "no pointer to the freed system";
    T_PARTICULE_CLIP_PARAM paste{&back, nullptr, nullptr};
    ASSERT_EQ(ParticuleClipHandler(CLIP_PASTE, clip, &paste), 1u);
    ASSERT_EQ(CountListEntries(&back), 1u);
    t_Particule_base *pasted = At(&back, 1);
    // This record belongs to no list, so nothing frees it for the test. Its name points at a
    // literal and must not be freed; its texture name is allocated and is released by hand after
    // the comparison.
    t_Particule_base reference{};
    Fill(&reference, 0);
    reference.node.name = const_cast<char *>("Looped");
    AllocString("Spark.tga", &reference.texturename);
    ExpectEqual(pasted, &reference);
    FreeString(&reference.texturename);
    EXPECT_EQ(pasted->attach[1].definition, pasted) << "its target was pasted with it";
    EXPECT_EQ(pasted->attach[1].period, 6u);
    ParticuleClipHandler(CLIP_FREE, clip, nullptr);
    // The record's bytes still exist after CLIP_FREE, so its list can be inspected for leftovers.
    EXPECT_TRUE(IsListEmpty(&static_cast<T_PARTICULE_CLIP *>(clip)->list));
}

// ---- the tool state ----------------------------------------------------------------------------

T_PARTICULE_TOOL_STATE Example()
{
    T_PARTICULE_TOOL_STATE s;
    std::snprintf(s.scripts, sizeof(s.scripts), "C:\\ZVX\\Resources\\Scripts\\Particules\\");
    std::snprintf(s.textures, sizeof(s.textures), "C:\\ZVX\\Resources\\Textures\\");
    T_PARTICULE_DOC_ENTRY a;
    a.name = std::string(19, 'a');   // 20 bytes with the zero
    // Only the first entry has a selection; the second keeps an empty one, so both forms pass
    // through the encoder and parser.
    a.selected = {2};
    a.colour = 0xFF102030u, a.sections = 9, a.pane = 3, a.id = 4096, a.current = 2;
    T_PARTICULE_DOC_ENTRY b;
    b.name = std::string(29, 'b');
    b.id = 4097;
    s.docs = {a, b};
    return s;
}

TEST(ParticulesState, ThePartsExampleIs650BytesAndReadsBack)
{
    const T_PARTICULE_TOOL_STATE s = Example();
    const std::vector<uint8_t> block = EncodeParticuleToolState(s);
    ASSERT_EQ(block.size(), 650u);
    // The size function must agree with the encoder. The two entries account for 114 of the 650
    // bytes with their 32-byte heads and names of 20 and 30 bytes; the fixed part and the
    // selection make up the rest.
    EXPECT_EQ(ParticuleToolStateSize(s), 650u);
    T_PARTICULE_TOOL_STATE back;
    ASSERT_TRUE(ParseParticuleToolState(block.data(), uint32_t(block.size()), &back));
    EXPECT_STREQ(back.scripts, s.scripts);
    EXPECT_STREQ(back.textures, s.textures);
    ASSERT_EQ(back.docs.size(), 2u);
    EXPECT_EQ(back.docs[0].name, s.docs[0].name);
    EXPECT_EQ(back.docs[0].selected, s.docs[0].selected);
    EXPECT_EQ(back.docs[0].colour, 0xFF102030u);
    EXPECT_EQ(back.docs[0].sections, 9u);
    EXPECT_EQ(back.docs[0].pane, 3u);
    EXPECT_EQ(back.docs[0].id, 4096u);
    EXPECT_EQ(back.docs[0].current, 2u);
    EXPECT_EQ(back.docs[1].name, s.docs[1].name);
    EXPECT_TRUE(back.docs[1].selected.empty());
    EXPECT_EQ(back.counter, 0u) << "the counter starts again";
    EXPECT_EQ(back.nextid, PARTICULE_FIRST_ID);
}

TEST(ParticulesState, DamagedBlocksAreRefused)
{
    const std::vector<uint8_t> good = EncodeParticuleToolState(Example());
    // Copies the word byte by byte, since an offset into the block need not be aligned for a
    // direct 32-bit write.
    auto word = [](std::vector<uint8_t> &b, size_t at, uint32_t v) {
        std::memcpy(b.data() + at, &v, 4);
    };
    constexpr size_t first = PARTICULE_STATE_FIXED;   // the first entry's head
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> damage;
    };
    // Each case breaks one thing in a good 650-byte block. Offset 516 holds the size and 524 the
    // entry count, here 2. In an entry's head, L is at 4, B at 12 and N at 24, and the name
    // follows at 32, so its closing zero is at 32 + 19. A B of 0x7FFFFFFF overflows a signed
    // 32-bit sum as soon as a positive offset is added.
    const std::vector<Case> cases = {
        {"size word", [&](auto &b) { word(b, 516, 651); }},
        {"cut short", [](auto &b) { b.resize(b.size() - 1); }},
        {"one byte more", [](auto &b) { b.push_back(0); }},
        {"count past the block", [&](auto &b) { word(b, 524, 3); }},
        {"L past the block", [&](auto &b) { word(b, first + 4, 5000); }},
        {"L without its zero", [&](auto &b) { b[first + 32 + 19] = 'x'; }},
        {"B past the block", [&](auto &b) { word(b, first + 12, 0x7FFFFFFF); }},
        {"N past the block", [&](auto &b) { b[first + 24] = 0xFF; }},
        {"shorter than the fixed part", [](auto &b) { b.resize(100); }},
    };
    for (const Case &c : cases) {
        // Damage is done to a fresh copy, so the cases do not build on one another.
        std::vector<uint8_t> b = good;
        c.damage(b);
        T_PARTICULE_TOOL_STATE s;
        EXPECT_FALSE(ParseParticuleToolState(b.data(), uint32_t(b.size()), &s)) << c.what;
    }
}

// ---- the slider table ----------------------------------------------------------------------------------

TEST(ParticulesSliders, EachSliderMapsToItsFieldInItsUnits)
{
    t_Particule_base d{};
    struct Case {
        uint32_t item;
        int32_t value;
        float *field;
        float expected;
    };
    // Lifetimes, sizes and air friction are in hundredths, emission and weight in tenths, and
    // rotations in steps of 64: 150 gives 1.5, -12 gives -1.2 and 2 gives 128.
    const Case cases[] = {
        {30, 150, &d.lifetime, 1.5f},       {81, -20, &d.rlifetime, -0.2f},   {40, 250, &d.startsize, 2.5f},
        {42, 1, &d.endsize, 0.01f},         {5, -12, &d.emit[0], -1.2f},      {10, 255, &d.remit[2], 25.5f},
        {26, -98, &d.weight, -9.8f},        {28, 3, &d.rweight, 0.3f},        {50, 12, &d.airfriction, 0.12f},
        {44, 2, &d.startrot, 128.0f},       {46, -128, &d.endrot, -8192.0f},  {48, 127, &d.randrot, 8128.0f},
    };
    for (const Case &c : cases) {
        const T_PARTICULE_SLIDER *s = FindParticuleSlider(c.item);
        ASSERT_NE(s, nullptr) << c.item;
        SetParticuleSliderValue(*s, &d, c.value);
        EXPECT_FLOAT_EQ(*c.field, c.expected) << c.item;
        // Reading back must give the exact slider number. The float nearest 0.01 lies slightly
        // below it, so dropping the fraction after scaling could turn 1 into 0.
        EXPECT_EQ(ParticuleSliderValue(*s, &d), c.value) << c.item;
    }
    const T_PARTICULE_SLIDER *chuck = FindParticuleSlider(PITEM_CHUCK);
    SetParticuleSliderValue(*chuck, &d, 1230);
    EXPECT_EQ(d.chucktime, 1230);
    SetParticuleSliderValue(*FindParticuleSlider(3), &d, 512);
    EXPECT_EQ(d.count, 512);
}

TEST(ParticulesSliders, EndRotationMovesOnlyTheEndSpeed)
{
    t_Particule_base d{};
    d.startrot = 640.0f, d.randrot = 64.0f;
    SetParticuleSliderValue(*FindParticuleSlider(46), &d, 20);
    // 20 steps of 64 make 1280; the other two speeds keep the values set above.
    EXPECT_EQ(d.endrot, 1280.0f);
    EXPECT_EQ(d.startrot, 640.0f);
    EXPECT_EQ(d.randrot, 64.0f);
}

TEST(ParticulesSliders, AValueOutsideTheRangeShowsAtItsEndAndStaysInTheRecord)
{
    t_Particule_base d{};
    d.lifetime = 40.0f;      // 4000 hundredths, past 2048
    d.weight = -50.0f;       // -500 tenths, past -128
    // The getter limits only the number it returns; the record keeps its 40 seconds, so opening a
    // pane on it loses nothing.
    EXPECT_EQ(ParticuleSliderValue(*FindParticuleSlider(30), &d), 2048);
    EXPECT_EQ(ParticuleSliderValue(*FindParticuleSlider(26), &d), -128);
    EXPECT_EQ(d.lifetime, 40.0f) << "showing it changes nothing";
    EXPECT_EQ(d.weight, -50.0f);
    d.lifetime = 0.3f;
    EXPECT_EQ(ParticuleSliderValue(*FindParticuleSlider(30), &d), 30) << "0.3 s is 30 hundredths";
}

// The document's two threads as the editor runs them: the control handler steps the list on
// a thread of its own, as the control pass does, while this thread emits, deletes, cuts,
// pastes and makes systems by name, each under the document's semaphore. Meant for the
// ThreadSanitizer build (ZVX_SANITIZE=thread), where a missing lock is reported.
TEST_F(ParticulesScript, TheControlPassAndTheEditsShareTheDocumentsSemaphore)
{
    T_PARTICULE_CONTROL *control = nullptr;
    t_List controls;
    InitList(&controls, "ControlHandlers", nullptr, 0);
    // The handler is allocated with the size of the whole T_PARTICULE_CONTROL, which is what lets
    // the result be used as one.
    control = reinterpret_cast<T_PARTICULE_CONTROL *>(NewHandler(&controls, nullptr, nullptr, "particule base", 63,
                                                                  sizeof(T_PARTICULE_CONTROL), 0));
    ASSERT_NE(control, nullptr);
    InitSemaphore(&control->sem, "particule base");
    control->list = &list;
    for (int i = 0; i < 4; i++) {
        Definition(("System " + std::to_string(i)).c_str(), 8, 0.5f);
    }
    std::vector<uint8_t> record(sizeof(T_PARTICULE_CLIP));
    ASSERT_EQ(ParticuleClipHandler(CLIP_INIT, record.data(), nullptr), 1u);
    std::atomic<bool> done{false};
    std::atomic<uint32_t> passes{0};
    // The thread captures locals by reference, so it has to be joined before any of them is
    // released. It takes the semaphore anew for each pass, which lets the edits in between.
    std::thread pass([&] {
        while (!done.load()) {
            ObtainSemaphore(&control->sem);
            ControlParticuleSystem(control->list);
            XReleaseSemaphore(&control->sem);
            passes++;
        }
    });
    const fvector origin{0, 0, 0};
    for (int frame = 0; frame < 300; frame++) {
        ObtainSemaphore(&control->sem);
        // The walk stops at the node whose succ is null, which is the list's end marker and not a
        // system.
        for (t_Node *n = list.head; n->succ != nullptr; n = n->succ) {
            NewParticuleElement(reinterpret_cast<t_Particule_base *>(n), &origin, &origin, 8, 0);
        }
        XReleaseSemaphore(&control->sem);
        if (frame % 10 == 3 && !IsListEmpty(&list)) {   // Delete
            ObtainSemaphore(&control->sem);
            auto *first = reinterpret_cast<t_Particule_base *>(list.head);
            // Both steps happen under one hold of the semaphore, so a control pass cannot meet an
            // attachment to a system already freed.
            ForgetParticuleTarget(&list, first);
            RemoveParticuleBase(&first->node);
            XReleaseSemaphore(&control->sem);
        }
        if (frame % 10 == 5 && !IsListEmpty(&list)) {   // Cut, then Paste
            // No ObtainSemaphore here, unlike the other edits: the semaphore travels in the
            // parameter for the handler to use. The list is not empty, so tailpred is a real
            // system.
            T_PARTICULE_CLIP_PARAM cut{&list, reinterpret_cast<t_Particule_base *>(list.tailpred), &control->sem};
            ParticuleClipHandler(CLIP_CUT, record.data(), &cut);
            T_PARTICULE_CLIP_PARAM paste{&list, nullptr, &control->sem};
            ParticuleClipHandler(CLIP_PASTE, record.data(), &paste);
            ParticuleClipHandler(CLIP_PASTE, record.data(), &paste);
        }
        if (frame % 10 == 7) {   // a typed name makes a system
            ObtainSemaphore(&control->sem);
            if (t_Particule_base *d = NewParticuleBase(&list, ("Typed " + std::to_string(frame)).c_str())) {
                d->texture = CreateTextureFromColour(RM_ARGB_8888, 255, 255, 255, 255);
                // Texture and count are set before the semaphore is released, so a control pass
                // does not see the system half made.
                d->count = 4;
            }
            XReleaseSemaphore(&control->sem);
        }
    }
    // The 300 frames may finish before the other thread has had much time, so wait until it has
    // made as many passes.
    while (passes.load() < 300) {
        std::this_thread::yield();
    }
    // The flag must be set before the join, or the thread would loop on and the join would never
    // return.
    done = true;
    pass.join();
    ParticuleClipHandler(CLIP_FREE, record.data(), nullptr);
    // Four systems at the start, 30 typed ones and 60 pastes stand against 30 deletes and 30 cuts.
    EXPECT_GT(CountListEntries(&list), 0u);
    EXPECT_GE(passes.load(), 300u);
    // The thread has ended by now, so nobody can hold the semaphore. It lies inside the control
    // record and is freed before that record goes.
    FreeSemaphore(&control->sem);
    DelHandler(&control->handler);
}

}  // namespace
