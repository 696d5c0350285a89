// Sample banks: made, filled, played and flagged together, saved to their file and read
// back; damaged bank files are refused whole.
#include "spusound/tests/sample_fixture.h"

namespace {

using namespace sampletest;
using BankTest = SampleTest;

// Takes sample banks through the resource calls that create, save and open them. One test follows
// a bank through its life: filled, flagged, played, silenced, keyed off, saved and reopened. The
// other builds bank files byte by byte and expects a damaged one to leave both the bank list and
// the sample list empty. Whatever a test leaves open is closed by the fixture's CloseSpuSound.
T_SAMPLE_BANK *NewBank(const char *name, uint32_t count) {
    return reinterpret_cast<T_SAMPLE_BANK *>(
        CreateResource(&_SoundBase.samplebanks.list, name, reinterpret_cast<void *>(uintptr_t(count)), 0));
}

TEST_F(BankTest, ABankPlaysFlagsAndSavesItsSamples) {
    T_SAMPLE_BANK *bank = NewBank("Mix", 1);
    ASSERT_NE(bank, nullptr);
    for (const char *name : {"Sine1k", "NoiseBurst", "StereoPair"}) {
        t_Sample *s = Open(name);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(AddSampleToBank(bank, s));   // the table grows past its first size
        RemoveResource(&s->resource);            // the bank's use keeps it
    }
    EXPECT_EQ(bank->count, 3u);
    SetSampleBankFlags(bank, 1, SFXF_LOOP);
    for (uint32_t i = 0; i < bank->count; ++i) {
        EXPECT_NE(bank->samples[i]->flags & SFXF_LOOP, 0u);
    }
    t_Voice_Tab *first = KeyOnSampleBank(bank);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sample, bank->samples[0]);
    EXPECT_EQ(PlayList.count, 3u);
    SetSampleBankAttr(bank, 0, 0);
    SetSampleBankAttr(bank, 1, 0);
    Pump(1);
    EXPECT_EQ(Peak(Pump(1, 0)), 0.0f) << "volumes reach the live voices at once";
    KeyOffSampleBank(bank);
    // No block is pumped since the key off, so the voices must leave PlayList within the call; a
    // sample with an envelope release would stay on it for longer.
    EXPECT_EQ(PlayList.count, 0u);
    SetSampleBankFlags(bank, 0, SFXF_LOOP);
    EXPECT_EQ(bank->samples[1]->flags & SFXF_LOOP, 0u);

    const fs::path file = temp / "Mix.sbk";
    ASSERT_NE(SaveResourceAs(&bank->resource, file.c_str()), 0u);
    T_SAMPLE_BANK *again = reinterpret_cast<T_SAMPLE_BANK *>(
        OpenResource(&_SoundBase.samplebanks.list, file.c_str(), RF_FULLPATH, 0));
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->count, 3u);
    EXPECT_STREQ(again->samples[2]->resource.node.name, "StereoPair");
    // The file stores names only, so the rate has to come from the opened sample.
    EXPECT_EQ(again->samples[0]->rate, 44100u);
    // No temporary is left beside the file.
    uint32_t files = 0;
    for (const auto &e : fs::directory_iterator(temp)) {
        files += e.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 1u);
}

// The count is written as given, whatever the number of names, so a file can claim more than it
// holds. Numbers go low byte first: a length of 300 (0x12C) becomes 2C 01.
std::string BankFile(uint32_t count, const std::vector<std::string> &names) {
    std::string b = "SBNK";
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b.push_back(char(v >> (8 * i)));
        }
    };
    put32(RT_SAMPLE_BANKS);
    put32(1);
    put32(count);
    for (const std::string &n : names) {
        b.push_back(char(n.size()));
        b.push_back(char(n.size() >> 8));
        b += n;
    }
    return b;
}

TEST_F(BankTest, DamagedBankFilesAreRefusedWhole) {
    struct Case {
        std::string bytes;
        const char *rule;
    };
    const std::string good = BankFile(2, {"Sine1k", "Sweep"});
    // The good file has 31 bytes: 16 before the names, then 2 + 6 and 2 + 5. Cutting 2 leaves
    // "Sweep" 3 of its 5 characters. The NUL case gives its length, 6, because a plain literal
    // would end at "Sine".
    const Case cases[] = {
        {BankFile(3, {"Sine1k", "Sweep"}), "name past the end"},
        {BankFile(1000000, {"Sine1k"}), "count past the end"},
        {good.substr(0, good.size() - 2), "name past the end"},
        {BankFile(1, {std::string(300, 'a')}), "name not 1 to 255"},
        {BankFile(1, {""}), "name not 1 to 255"},
        {BankFile(1, {std::string("Sine\0k", 6)}), "NUL"},
        {good + "x", "bytes after the last name"},
        {good.substr(0, 10), "shorter than its header"},
        {"XBNK" + good.substr(4), "not a sample bank file"},
        {BankFile(2, {"Sine1k", "NoSuchSample"}), "a sample does not open"},
    };
    for (const Case &c : cases) {
        const fs::path file = temp / "bad.sbk";
        exectest::Write(file, c.bytes);
        exectest::gLog.clear();
        EXPECT_EQ(OpenResource(&_SoundBase.samplebanks.list, file.c_str(), RF_FULLPATH, 0), nullptr) << c.rule;
        EXPECT_TRUE(Logged(c.rule)) << c.rule;
        EXPECT_TRUE(IsListEmpty(&_SoundBase.samplebanks.list)) << c.rule;
        // In the last case Sine1k exists and NoSuchSample does not, so a sample opened on the way
        // must be closed again.
        EXPECT_TRUE(IsListEmpty(&_SoundBase.samples.list)) << c.rule << ": nothing half-opened stays";
    }
    // The undamaged file opens, which shows that BankFile's layout is right and the refusals come
    // from the damage.
    const fs::path file = temp / "good.sbk";
    exectest::Write(file, good);
    EXPECT_NE(OpenResource(&_SoundBase.samplebanks.list, file.c_str(), RF_FULLPATH, 0), nullptr);
}

}  // namespace
