// The applications' file types: registered with each definition, owned by it, shown with icon
// 0 of its bank, removed with the module.
#include <gtest/gtest.h>

#include <string>

#include "application/filetypes.h"
#include "application/tests/app_fixture.h"
#include "intuition/intuition.h"

namespace {

using FileTypes = apptest::AppTest;

// Counts the whole shared list in _IntBase, whoever added the entries, so types owned by other
// modules are included in the figure.
uint32_t CountTypes()
{
    return CountListEntries(&_IntBase.extensions);
}

TEST_F(FileTypes, EachToolsDefinitionOwnsItsExtensionsWithIconZeroOfItsBank)
{
    EXPECT_EQ(CountTypes(), 0u) << "the built-in tools open no file by its type";
    struct Case {
        const char *application, *bank, *extension, *description;
    };
    const Case cases[] = {
        {"Skyforge", "AppSkyforgeIcons", "3ds", "3D scene"},
        {"Texelworks", "AppTexelworksIcons", "TGA", "Targa image"},
        {"Texelworks", "AppTexelworksIcons", "bnk", "Texture bank"},
        {"Sonobench", "AppSonobenchIcons", "WAV", "Sound sample"},
        {"Palette", "AppPaletteIcons", "Pal", "Colour palette"},
        {"Layoutbench", "AppLayoutbenchIcons", "cpp", "Page source"},
        {"Stockroom", "AppStockroomIcons", "blk", "Resource block"},
        {"Jotpad", "AppJotpadIcons", "txt", "Text file"},
    };
    // Texelworks has two rows but may be added just once, so the name is looked up first.
    // FindNode's result is tested for null and also for a node without a successor, which is how
    // the end of a list looks.
    for (const Case &c : cases) {
        const t_Node *known = FindNode(_ApplicationBase.applications.head, c.application);
        if (known == nullptr || known->succ == nullptr) {
            ASSERT_NE(AddApplication(c.application, OpenTestWindow, c.bank), nullptr);
        }
    }
    // The table has eight rows for seven applications, and the list started empty, so five more
    // types come from the same definitions. Giving one of them another extension changes this
    // number.
    EXPECT_EQ(CountTypes(), 13u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extension);
        const T_EXTENSION *e = FindExtension(c.extension);
        ASSERT_NE(e, nullptr);
        // The owner is an untyped pointer. The cast holds here because AddApplication made these
        // entries; the next test stores a plain character array in the same field.
        const auto *owner = static_cast<const T_APPLICATION_DEF *>(e->owner);
        ASSERT_NE(owner, nullptr);
        EXPECT_STREQ(owner->node.name, c.application);
        EXPECT_STREQ(e->text.text, c.description);
        EXPECT_EQ(e->words[0], FILE_TYPE_ICON);
        ASSERT_NE(e->icons, nullptr) << "the bank is opened on first use";
        EXPECT_STREQ(e->icons->resource.node.name, c.bank);
    }
    EXPECT_EQ(FindExtension("ini"), nullptr) << "shared by several tools and the program's scripts";
    EXPECT_EQ(FindExtension("blk.bak"), nullptr);
}

TEST_F(FileTypes, TheFirstOwnerKeepsAnExtensionAndTheModuleTakesOnlyItsOwn)
{
    T_APPLICATION_DEF *first = AddApplication("Stockroom", OpenTestWindow, "AppStockroomIcons");
    // A node another module made, with an owner that is no definition.
    static char other[] = "IntuitionIcons";
    auto *foreign = reinterpret_cast<T_EXTENSION *>(
        NewTail(&_IntBase.extensions, sizeof(T_EXTENSION), const_cast<char *>("PIC")));
    // The array is static, so this pointer stays valid as long as the entry does, even past the
    // end of the test body.
    foreign->owner = other;
    ASSERT_NE(AddApplication("stockroom", OpenTestWindow, "AppOtherIcons"), nullptr);
    EXPECT_EQ(FindExtension("BLK")->owner, first) << "the second definition of the name adds nothing";
    // One type from Stockroom plus PIC. Had the lower-case definition registered its type again,
    // the count would be 3.
    EXPECT_EQ(CountTypes(), 2u);
    EXPECT_EQ(FindExtension("PIC")->icons, nullptr) << "no definition owns it: the hook names no bank";

    RemoveApplicationSystem();
    EXPECT_EQ(FindExtension("BLK"), nullptr);
    EXPECT_EQ(FindExtension("PIC"), foreign) << "the module removes only its own types";
    // Starting the module again brings back the built-in definitions, which own no types, so PIC
    // alone is left to count.
    _InitApplicationSystem();
    InitApplications();
    EXPECT_EQ(CountTypes(), 1u);
}

}  // namespace
