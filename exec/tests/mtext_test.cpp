// Multi-language tables from enciphered XML fixtures made with throw-away keys: the
// language column, the English fallback, sections and their ends, the reader's bounds; and
// an enciphered script rewritten in its own cipher mode.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/crypto.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/mtext.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "exec/startup.h"
#include "exec/tests/testing.h"

namespace fs = std::filesystem;
using namespace exectest;

namespace {

// Wraps each text in a cell and a data element and joins them into one row. The element names are
// parameters so that a test can vary their case. Texts go in unescaped: a caller who wants an
// entity writes it out.
std::string Row(const std::vector<std::string> &cells, const char *row = "Row", const char *cell = "Cell")
{
    std::string text = std::string("<") + row + " ss:AutoFitHeight=\"0\">";
    for (const std::string &c : cells) {
        text += std::string("<") + cell + " ss:StyleID=\"s1\"><Data ss:Type=\"String\">" + c + "</Data></" + cell + ">";
    }
    return text + "</" + row + ">\n";
}

std::string Workbook(const std::string &rows)
{
    return "<?xml version=\"1.0\"?>\n<Workbook><Worksheet ss:Name=\"Texts\"><Table>\n" + rows +
           "</Table></Worksheet></Workbook>\n";
}

class MText : public testing::Test {
protected:
    fs::path dir;
    // Zeroed at the start because one test installs into it without calling InitMText, and
    // TearDown frees it in every case.
    T_MTEXT table{};

    void SetUp() override
    {
        dir = UniqueTempFolder("mtext");
        const fs::path resources = dir / "System" / "Resources";
        fs::create_directories(resources / "Scripts");
        // The keys have to be in the folder before InitExecCrypto is pointed at it below.
        ASSERT_TRUE(MakeTestKeys(resources / "Auth"));
        InitResourceSystem((Sys(dir) + "\\").c_str());
        AddScriptResourceHandler();
        // The base is shared by the tests, so the cipher is cleared before it is set up with this
        // test's keys.
        std::memset(&_ExecBase.cipher, 0, sizeof _ExecBase.cipher);
        InitExecCrypto(&_ExecBase.cipher, MakeResourcePath("Auth"));
        InitList(&_ExecBase.languages, "Languages", nullptr, 0);
        // The fourth argument is the number a test later puts into the language field: 0 English,
        // 1 French, 2 German.
        AddLanguage("English", "English", 0, 0, 1033, 0);
        AddLanguage("French", "Francais", 1, 1, 1036, 0);
        AddLanguage("German", "Deutsch", 0, 2, 1031, 0);
        _ExecBase.language = 0;
        CatchLog();
    }
    void TearDown() override
    {
        SetPrintfPipe(nullptr);
        FreeMText(&table);
        for (t_Node *n = _ExecBase.languages.head; n && n->succ; n = n->succ) {
            FreeString(&reinterpret_cast<T_LANGUAGE *>(n)->name);
            FreeString(&reinterpret_cast<T_LANGUAGE *>(n)->nativename);
        }
        EmptyList(&_ExecBase.languages, sizeof(T_LANGUAGE));
        FreeExecCrypto(&_ExecBase.cipher);
        CloseResourceSystem();
        // Other tests share this base and would otherwise start in the language chosen last.
        _ExecBase.language = 0;
        RemoveTempFolder(dir);
    }
    // Saves the text enciphered as "<name>.xml.crf" in the scripts folder; its system path.
    std::string SaveXml(const std::string &name, const std::string &text)
    {
        // The folder path already ends with its separator, so the name is appended directly. The
        // path returned has no ".crf", although the file on disk does; the loaders take it in this
        // form.
        const std::string path = std::string(MakeResourcePath("Scripts")) + name + ".xml";
        SaveFile(path.c_str(), text.data(), uint32_t(text.size()), 1);
        // A failed save shows in this field, so it is checked at once, before another file call
        // can change it.
        EXPECT_EQ(_ExecBase.lastfileerror, 0u);
        return path;
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> out;
        // The count has to bound the loop: an index past the end gives the last text again, not an
        // error.
        for (uint32_t i = 0; i < CountMTextFields(&table); ++i) {
            out.emplace_back(GetFieldInMText(&table, i));
        }
        return out;
    }
};

// The order of the cells fixes the columns used by the rows below: first English, then French,
// then German.
const std::string kHeader = Row({"[English]", "[French]", "[German]"});

TEST_F(MText, LanguageColumnIsChosenAndTheSectionEndsAtAnEmptyCell)
{
    // In German the section gives "Oeffnen", skips the row without cells, takes "Fermer" as the
    // last cell of the short row, and stops at the empty third cell of the Quit row. So "Nach" is
    // not reached, nor are the rows of the other section.
    const std::string rows = kHeader + Row({"[Other]"}) + Row({"x", "y", "z"}) +
                             Row({"[Menu]"}) + Row({"Open", "Ouvrir", "Oeffnen"}, "ROW", "cell") +
                             "<row></row>\n" + Row({"Close", "Fermer"}, "row", "CELL") +
                             Row({"Quit", "Quitter", ""}) + Row({"After", "Apres", "Nach"});
    SaveXml("Menus", Workbook(rows));
    InitMText(&table, 8);
    _ExecBase.language = 2;
    // The script is named without folder or extension, and "menu" finds the section written as
    // "[Menu]", so case does not count.
    ASSERT_TRUE(InstallMTextFromScript(&table, "Menus", "menu"));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Oeffnen", "Fermer"}))
        << "any case of element names; a short row gives its last cell; an empty cell ends it";
    EXPECT_STREQ(GetFieldInMText(&table, 99), "Fermer");
    // The table remembers the language it was filled for. That lets a later call tell whether the
    // file must be read again.
    EXPECT_EQ(table.installed, 2);

    // In French the Quit row has a text, so the same section goes on to "Apres" and gives four
    // entries in place of two.
    _ExecBase.language = 1;
    ASSERT_TRUE(InstallMTextFromScript(&table, "Menus", "Menu"));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Ouvrir", "Fermer", "Quitter", "Apres"}));
}

TEST_F(MText, FileWithoutTheLanguageFallsBackToEnglish)
{
    const std::string path = SaveXml("Eng", Workbook(Row({"[English]"}) + Row({"[Main]"}) + Row({"Hello"})));
    InitMText(&table, 0);
    _ExecBase.language = 1;
    // The call fails even though it falls back: it only sets the language to 0 and leaves the
    // table empty. The caller has to install a second time to get the English texts.
    EXPECT_FALSE(InstallMText(&table, path.c_str(), "Main"));
    const std::vector<std::string> expected = {
        "FindScriptLanguageMarker: Could not find language French in script Eng",
        "Defaulting to English.",
    };
    EXPECT_EQ(gLog, expected);
    EXPECT_EQ(_ExecBase.language, 0);
    // An empty table answers with this fixed text rather than a null pointer.
    EXPECT_STREQ(GetFieldInMText(&table, 0), "Invalid Multi Lang Table");
    ASSERT_TRUE(InstallMText(&table, path.c_str(), "Main"));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Hello"}));
}

TEST_F(MText, SameLanguageIsNotReadAgainAndFailuresKeepTheTexts)
{
    const std::string path = SaveXml("Once", Workbook(kHeader + Row({"[S]"}) + Row({"a", "b", "c"})));
    ASSERT_TRUE(InstallMText(&table, path.c_str(), "S"));
    // With the file gone, the next call can succeed only if it does not read.
    fs::remove(dir / "System" / "Resources" / "Scripts" / "Once.xml.crf");
    EXPECT_TRUE(InstallMText(&table, path.c_str(), "S")) << "cached: the file is not read";
    gLog.clear();
    // A change of language forces a new read, which now fails. The English texts stay in the
    // table.
    _ExecBase.language = 2;
    EXPECT_FALSE(InstallMText(&table, path.c_str(), "S"));
    EXPECT_EQ(gLog.back(), "InstallMText: Could not open " + path);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"a"}));

    T_MTEXT other{};
    const std::string empty = SaveXml("Empty", Workbook(kHeader + Row({"[S]"}) + Row({"[Next]", "[Next]", "[Next]"})));
    // The row after the section's name starts with a bracket and ends the section at once. Finding
    // the section counts as success even with no texts in it, unlike the missing section below.
    EXPECT_TRUE(InstallMText(&other, empty.c_str(), "S"));
    EXPECT_EQ(CountMTextFields(&other), 0u) << "a bracketed first row: no texts";
    EXPECT_STREQ(GetFieldInMText(&other, 0), "Invalid Multi Lang Table");
    FreeMText(&other);
    EXPECT_FALSE(InstallMText(&other, empty.c_str(), "Missing")) << "a missing section";
    FreeMText(&other);
}

// A script over exactly the visible text: nothing behind its end may be read.
struct Bounded {
    std::string memory;
    // Its pointers lead into the string above, so a Bounded must stay where it was built; a copy
    // would still point into the first one's memory.
    t_Script script{};
    Bounded(const std::string &visible, const std::string &behind) : memory(visible + behind)
    {
        script.start = script.cursor = memory.data();
        // The end lies before the extra text, which is real memory. A reader that overruns
        // therefore shows a wrong result instead of perhaps crashing.
        script.end = memory.data() + visible.size();
    }
};

TEST_F(MText, XmlReaderStaysInsideItsBounds)
{
    t_List cells;
    InitXmlCellList(&cells);
    struct Case {
        std::string visible;
        bool row;
        std::vector<std::string> cells;
        const char *why;
    };
    const std::string longname = "<" + std::string(300, 'R') + "ow>";
    // Longer than the reader keeps of one cell, so exactly XML_CELL_MAX characters must come back.
    const std::string longcell(5000, 'c');
    // Where the reading fails, no cells may be left in the list, not even those read before the
    // failure. A row without cells is no failure: it gives true and an empty list.
    const Case cases[] = {
        {Row({"a", "b"}), true, {"a", "b"}, "a whole row"},
        {longname + Row({"a"}), true, {"a"}, "a long element name never matches"},
        {Row({longcell}), true, {std::string(XML_CELL_MAX, 'c')}, "a long cell text is cut"},
        {"<Row><Cell><Data>abc", false, {}, "the text ends inside the data"},
        {"<Row><Cell><Data>abc</Data></Cell></Ro", false, {}, "the text ends inside a closing tag"},
        {"<Row><Cell/><Cell><Data>next</Data></Cell></Row>", false, {}, "an empty cell has no data: the reading ends"},
        {"<Row></Row>", true, {}, "a row without cells"},
        {"<Row>\x1A<Cell><Data>a</Data></Cell></Row>", false, {}, "an end-of-text byte stops the reading"},
    };
    for (const Case &c : cases) {
        // The text behind the end closes whatever the visible part left open. A reader that ran on
        // from "abc" would find its closing elements and wrongly report a whole row.
        Bounded b(c.visible, "</Data></Cell></Row><Row><Cell><Data>beyond</Data></Cell></Row>");
        EXPECT_EQ(ReadXmlRow(&b.script, &cells), c.row) << c.why;
        std::vector<std::string> got;
        for (t_Node *n = cells.head; n->succ; n = n->succ) {
            // A cell's text is kept as the name of its list node.
            got.emplace_back(n->name);
        }
        EXPECT_EQ(got, c.cells) << c.why;
        // One list serves all the cases, so it is emptied before the next.
        FreeXmlCells(&cells);
    }
}

TEST_F(MText, CellTextsDecodeTheirEntities)
{
    struct Case {
        std::string cell;
        std::string text;
        const char *why;
    };
    // The decoded text is not scanned again, so an escaped ampersand followed by "lt;" stays an
    // entity in the result. In the number case, 0x20AC becomes the three bytes E2 82 AC.
    const Case cases[] = {
        {"a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;", "a <b> & \"c\" 'd'", "the five named entities"},
        {"&amp;lt;", "&lt;", "an ampersand's entity is decoded once"},
        {"&#65;&#x42;&#X43;&#0068;", "ABCD", "decimal, hex either case, leading zeros"},
        {"&#233;&#x20AC;&#x1F600;", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "numbers past ASCII as UTF-8"},
        {"&nbsp; &#; &#x; &#65 &amp", "&nbsp; &#; &#x; &#65 &amp", "unknown or unended entities stay as written"},
        {"&#0; &#xD800; &#x110000; &#123456789;", "&#0; &#xD800; &#x110000; &#123456789;",
         "zero, a surrogate, past U+10FFFF, too many digits"},
        {"&", "&", "a lone ampersand at the end"},
    };
    for (const Case &c : cases) {
        // Decoding happens in this buffer itself. That works because these results are no longer
        // than what they replace: the nine characters of the 0x1F600 entity become four bytes.
        char buffer[128];
        ASSERT_LT(c.cell.size(), sizeof(buffer));
        std::memcpy(buffer, c.cell.data(), c.cell.size());
        const uint32_t n = DecodeXmlText(buffer, uint32_t(c.cell.size()));
        // No terminating zero was copied in, so the string is built from the returned length.
        EXPECT_EQ(std::string(buffer, n), c.text) << c.why;
    }
    // Through the table loader: an escaped "<" and a "[" by number do not end their cell.
    SaveXml("Escaped", Workbook(kHeader + Row({"[Common]"}) + Row({"1 &lt; 2 &amp;&amp; &quot;x&quot;"}) +
                                Row({"Lap &#37;d &#91;of&#93;"})));
    InitMText(&table, 4);
    ASSERT_TRUE(InstallMTextFromScript(&table, "Escaped", "Common"));
    // The numbers 37, 91 and 93 are the percent sign and the two square brackets.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"1 < 2 && \"x\"", "Lap %d [of]"}));
}

TEST_F(MText, EncipheredScriptIsRewrittenEnciphered)
{
    const std::string path = std::string(MakeResourcePath("Scripts")) + "secret.ini";
    const std::string text = "[A]\r\nK=1\r\n";
    SaveFile(path.c_str(), text.data(), uint32_t(text.size()), 1);
    // With no text passed, the script is read from the file, and the 1 asks for the enciphered
    // form. The rewrite below has to keep to that form.
    t_Script *s = LoadScript(path.c_str(), 1, nullptr, 0);
    ASSERT_NE(s, nullptr);
    // The calls go in this order: the section is started, the command added, its text written, and
    // FinishWriteScript then brings the result to the file.
    StartWriteScript(s, "B");
    WriteScriptText(AddScriptCommand(s, "L"), "2");
    ASSERT_TRUE(FinishWriteScript(s));
    RemoveResource(&s->resource);
    EXPECT_FALSE(fs::exists(dir / "System" / "Resources" / "Scripts" / "secret.ini")) << "no plain copy";
    char *back = static_cast<char *>(LoadFile(path.c_str(), 1));
    ASSERT_NE(back, nullptr);
    // The size comes from the latest load, so no other file may be loaded in between. The old text
    // stays in front, and the new section ends with an empty line.
    EXPECT_EQ(std::string(back, GetLoadFileSize()), text + "[B]\r\nL=2\r\n\r\n");
    // The loaded block belongs to the caller.
    FreeMem(back, 0);
}

}  // namespace
