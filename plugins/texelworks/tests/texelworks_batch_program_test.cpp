// The batch jobs in the whole program, headless, on its copy of the generated installation:
// Texelworks picked from the start menu's "Plug-ins" in the "Tools" session; the two folders
// typed into the settings window's fields and confirmed with a click; "Compress Textures",
// "Add file extensions" and "Batch" each picked from the "Tools" menu with the keyboard.
// Afterwards every texture of the installation is packed and the program's texture loading
// opens each as the texture it was; "photo" is "photo.jpg" with the same bytes; the P_8
// texture of the batch folder is RGB_565 with its mip count.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compression/compression.h"
#include "exec/files.h"
#include "gadget/gadget.h"
#include "gadget/string.h"
#include "limner/texfile.h"
#include "platform/files.h"
#include "plugins/tests/plugin_fixture.h"
#include "plugins/texelworks/texelworks.h"
#include "plugins/texelworks/tests/texelworks_program_fixture.h"

namespace texbatchprogram {

namespace fs = std::filesystem;
using plugtest::PluginRun;
using plugtest::Step;
using textest::Main;

// Builds a list of steps, pairs of a condition to wait for and an action, and lets Drive run them
// against the live program. The helpers return null or an empty value while a window, gadget or
// menu is not ready, so conditions can poll them. Textures are loaded into Seen values before the
// first job and again after the last, and compared once Drive has returned. The order matters: the
// settings must be confirmed before the jobs that use the folders, and the packing runs before the
// batch job adds a texture to the same tree.
typedef std::vector<uint8_t> Bytes;

// A file that cannot be opened gives an empty vector, not an error.
Bytes ReadBytes(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Turns a host path into the form the program takes: "/tmp/a/photo" becomes "\tmp\a\photo".
std::string Sys(const fs::path &p)
{
    std::string s = p.string();
    for (char &c : s) {
        c = c == '/' ? '\\' : c;
    }
    return s;
}

// Null until the window is shown and again once it is gone, so the same call serves to wait for
// its opening and its closing.
t_Window *Settings()
{
    t_Window *w = IFindWindow("Texelworks settings");
    return IsWindow(w) && (w->state & WS_SHOWN) != 0 ? w : nullptr;
}

// A gadget without a width on screen counts as absent, since a click aimed at its middle would
// have no area to hit.
t_gadget *SettingsGadget(uint32_t item)
{
    t_gadget *g = Settings() != nullptr ? FindGadgetByItemCode(Settings(), item) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

// A click in the middle of the gadget.
std::vector<Step> Click(uint32_t item)
{
    // The steps run long after this function has returned, so they share the point through the
    // pointer. The first step fills it, and press and release then use the same spot even if the
    // layout changes in between.
    auto at = std::make_shared<std::pair<int32_t, int32_t>>();
    return {
        {[item] { return SettingsGadget(item) != nullptr; }, [item, at] {
             const t_gadget *g = SettingsGadget(item);
             *at = {g->screen.x + g->screen.w / 2, g->screen.y + g->screen.h / 2};
             platform::PushMotionEvent(at->first, at->second);
         }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, true, 1, at->first, at->second); }},
        {[] { return true; }, [at] { platform::PushButtonEvent(platform::BUTTON_LEFT, false, 1, at->first, at->second); }},
    };
}

// The texture as the program's loader gives it: format, size, levels and texels.
struct Seen {
    uint32_t format = 0, width = 0, height = 0, levels = 0;
    Bytes texels;
    bool operator==(const Seen &) const = default;
};

// A file that does not load gives the default Seen with width 0, so two failed loads compare
// equal; callers have to check the width as well.
Seen Load(const fs::path &file)
{
    Seen s;
    if (T_TEXTURE *t = LoadTexFile(Sys(file).c_str())) {
        // Both ends of the level range count: a largelod of 6 and a smalllod of 4 would make 3
        // levels.
        s = {t->format, t->width, t->height, uint32_t(t->largelod - t->smalllod + 1), {}};
        if (t->data != nullptr) {
            s.texels.assign(t->data, t->data + t->datasize);
        }
        // The texels were copied above, so the result stays valid after the texture is released.
        RemoveResource(&t->resource);
    }
    return s;
}

// A pick of the "Tools" menu from the keyboard. Its key letter is also the "Edit" menu's, so
// Shift+W opens "Window" and Right moves to "Tools"; Down to the item, Return picks it.
t_Menu *Title(uint32_t code)
{
    // A disabled menu is reported as null too, which keeps the steps waiting until it can be
    // opened.
    T_MENU_HANDLER *menus = Main() != nullptr ? FindMenuHandler(Main()) : nullptr;
    t_Menu *t = menus != nullptr ? FindMenuInHandler(menus, code) : nullptr;
    return t != nullptr && (t->flags & MENUF_DISABLED) == 0 ? t : nullptr;
}

bool TitleOpen(uint32_t code)
{
    const T_MENU_HANDLER *menus = Main() != nullptr ? FindMenuHandler(Main()) : nullptr;
    // Title is tested first: it is null whenever there is no menu handler, so menus is not
    // dereferenced then. The highlighted item is required because PickTool starts counting from
    // it.
    return Title(code) != nullptr && menus->open == Title(code) && Title(code)->highlighted != nullptr;
}

std::vector<Step> PickTool(uint32_t item)
{
    return {
        {[] { return Title(TWM_WINDOW) != nullptr && Title(TWM_TOOLS) != nullptr; }, [] {
             // Earlier steps may have left the settings window active, so the main window is made
             // active before the keys are sent.
             ISetActiveWindow(Main());
             platform::PushKeyEvent("Left Shift", true, platform::KEYMOD_LSHIFT);
         }},
        {[] { return true; }, [] {
             platform::PushKeyEvent("W", true, platform::KEYMOD_LSHIFT);
             platform::PushTextEvent("W");
             platform::PushKeyEvent("W", false, platform::KEYMOD_LSHIFT);
         }},
        {[] { return true; }, [] { platform::PushKeyEvent("Left Shift", false, 0); }},
        {[] { return TitleOpen(TWM_WINDOW); }, [] { plugtest::Key("Right"); }},
        {[] { return TitleOpen(TWM_TOOLS); }, [item] {
             // Counts the Down presses from the highlighted item to the wanted one. Separators get
             // no press: with items A, separator, B, C and A highlighted, reaching C takes two.
             // The next step presses Return once the wanted item is highlighted.
             for (t_Node *n = &Title(TWM_TOOLS)->highlighted->node; n->succ != nullptr; n = n->succ) {
                 const auto *m = reinterpret_cast<const t_Menu *>(n);
                 if (m->itemcode == item) {
                     break;
                 }
                 if (m->type != MENU_SEPARATOR) {
                     plugtest::Key("Down");
                 }
             }
         }},
        {[item] { return TitleOpen(TWM_TOOLS) && Title(TWM_TOOLS)->highlighted->itemcode == item; },
         [] { plugtest::Key("Return"); }},
    };
}

// Typed into the field that has the keyboard, a character at a time.
void Type(const std::string &text)
{
    for (char c : text) {
        platform::PushTextEvent(std::string(1, c).c_str());
    }
}

// An absent gadget or text reads as an empty string, which differs from the typed path and so
// keeps the step waiting.
std::string Field(uint32_t item)
{
    const T_STRING_GADGET *g = GetStringGadget(SettingsGadget(item));
    return g != nullptr && g->text != nullptr ? g->text : "";
}

class TexelworksBatchProgram : public PluginRun {};

TEST_F(TexelworksBatchProgram, TheThreeJobsRunFromTheToolsMenuOnRealFiles)
{
    if (!fs::exists("/usr/share/pixmaps/debian-logo.png") || !textest::HaveConvert()) {
        GTEST_SKIP() << "ImageMagick and Debian's logo make the outside images";
    }
    KeepPlugins({"Texelworks"});
    ToolsFirst();
    const fs::path textures = top / "root" / "Resources" / "Textures";
    const fs::path rename = top / "rename", batch = top / "batch", creation = top / "root" / "Creation" / "Textures";
    for (const fs::path &p : {rename, batch, creation}) {
        fs::create_directories(p);
    }
    // ImageMagick chooses the output format by the extension, so the picture is written as ".jpg"
    // first and loses its extension afterwards.
    ASSERT_EQ(std::system(("convert /usr/share/pixmaps/debian-logo.png -resize 48x48 '" + (rename / "photo.jpg").string() +
                           "'").c_str()),
              0);
    fs::rename(rename / "photo.jpg", rename / "photo");
    // The bytes are kept now because the job renames the file; the comparison at the end shows
    // that its content was not touched.
    const Bytes photo = ReadBytes(rename / "photo");
    // The "!" forces exactly 64 x 64 whatever the logo's proportions, which the width check at the
    // end relies on.
    ASSERT_EQ(std::system(("convert /usr/share/pixmaps/debian-logo.png -resize 64x64! -type TrueColor '" +
                           (creation / "Emblem.bmp").string() + "'").c_str()),
              0);
    std::vector<fs::path> files;
    // Called from inside a step, after the world's textures have been made, so that they are in
    // the list too.
    const auto collect = [&] {
        for (const auto &e : fs::recursive_directory_iterator(textures)) {
            if (e.is_regular_file() && e.path().extension() == ".tex") {
                files.push_back(e.path());
            }
        }
    };
    // The steps capture these by reference and fill them while Drive runs, so they have to live in
    // the test's own scope.
    std::map<fs::path, Seen> before, after;
    Seen emblem;
    std::vector<Step> steps = Then(LogIn(), Pick("Texelworks", "Plug-ins"));
    const size_t opened = steps.size();
    steps = Then(steps, {{[] { return Main() != nullptr; }, [&] {
                              // The world's generated source maps made textures of the installation, as
                              // the content tools convert them.
                              SetTextureConversionFormat(RM_RGB_565);
                              // The conversion format and level are settings that stay in force
                              // for later conversions; they are set again below for the batch
                              // texture.
                              SetTextureConversionMipLevel(4);
                              const fs::path maps = fs::path(platform::ContentSourceRoot()) / "Textures";
                              fs::create_directories(textures / "World");
                              // With the error code a missing or unreadable folder ends the loop
                              // instead of throwing. The minimum file count checked at the end
                              // then tells that textures are lacking.
                              std::error_code error;
                              for (fs::recursive_directory_iterator it(maps, error), end; it != end; it.increment(error)) {
                                  if (it->path().extension() == ".tga") {
                                      ConvertTextureFile(Sys(it->path()).c_str(),
                                                         Sys(textures / "World" / (it->path().stem().string() + ".tex")).c_str());
                                  }
                              }
                              collect();
                              // The reference state has to be read here, before the packing job
                              // changes the files.
                              for (const fs::path &f : files) {
                                  before[f] = Load(f);
                              }
                              // The batch folder's texture, P_8 with three levels, as the tool makes one.
                              SetTextureConversionFormat(RM_P_8);
                              SetTextureConversionMipLevel(3);
                              // The source image lies below "Creation\Textures", where the batch
                              // job finds it again, while the converted texture goes to the batch
                              // folder outside the installation.
                              T_TEXTURE *t = LoadTextureFile(Sys(creation / "Emblem.bmp").c_str());
                              if (t != nullptr) {
                                  SaveResourceAsSafe(&t->resource, Sys(batch / "Emblem.tex").c_str());
                                  RemoveResource(&t->resource);
                              }
                          }}});
    steps = Then(steps, PickTool(TWC_SETTINGS));
    steps = Then(steps, Click(1));
    // The second step waits until the field shows the whole path, so the click on the next field
    // cannot take the keyboard away halfway through the text.
    steps = Then(steps, {{[] { return true; }, [&] { Type(Sys(rename)); }}, {[&] { return Field(1) == Sys(rename); }, [] {}}});
    steps = Then(steps, Click(2));
    steps = Then(steps, {{[] { return true; }, [&] { Type(Sys(batch)); }}, {[&] { return Field(2) == Sys(batch); }, [] {}}});
    steps = Then(steps, Click(3));
    std::string fields;
    // The condition itself records both fields each time it is tested with the window still open.
    // The last record survives the closing and goes into the failure message below.
    steps = Then(steps, {{[&] {
                              if (Settings() != nullptr) {
                                  fields.clear();
                                  for (uint32_t i : {1u, 2u}) {
                                      const T_STRING_GADGET *g = GetStringGadget(SettingsGadget(i));
                                      fields += std::string(g != nullptr && g->text != nullptr ? g->text : "?") + "|";
                                  }
                              }
                              return Settings() == nullptr;
                          },
                          [] {}}});
    steps = Then(steps, PickTool(TWC_COMPRESS));
    steps = Then(steps, {{[&] { return IFindWindow("Compressing textures") == nullptr && Main() != nullptr; }, [] {}}});
    steps = Then(steps, PickTool(TWC_EXTENSIONS));
    // The renamed file is the sign that the job has run; the batch job is picked after it appears.
    steps = Then(steps, {{[&] { return fs::exists(rename / "photo.jpg"); }, [] {}}});
    steps = Then(steps, PickTool(TWC_BATCH));
    steps = Then(steps, {
        {[&] { return fs::exists(textures / "Emblem.tex"); }, [&] {
             // The reloading goes through the program's own loader, so it happens in a step while
             // the program is still running.
             for (const fs::path &f : files) {
                 after[f] = Load(f);
             }
             emblem = Load(textures / "Emblem.tex");
         }},
        QuitWhen([] { return true; }),
    });
    ASSERT_EQ(Drive(steps, {"-SCREEN_MODE", "800x600x32,1"}), 1);
    // A step whose condition never holds leaves this count short, and the message helps to tell
    // how far the run came.
    ASSERT_EQ(reached, steps.size()) << "the tool opened after step " << opened << "; fields " << fields;
    EXPECT_GE(files.size(), 8u) << "the installation's textures and the world's";

    EXPECT_EQ(Logged("RegisterPluginApplications: Texelworks registered from Plugins\\Texelworks.vap"), 1u);
    // The count covers the files collected before the job. "Emblem.tex" joins the tree later,
    // through the batch job, and is not among them. No skipped file means that none was packed
    // beforehand.
    const std::string compressed = "Texelworks: Compress Textures: " + std::to_string(files.size()) + " done, 0 skipped, 0 failed";
    EXPECT_EQ(Logged(compressed.c_str()), 1u) << compressed;
    for (const fs::path &f : files) {
        // Read straight from the disk, because the loader unpacks and would hide whether the file
        // is stored packed.
        const Bytes stored = ReadBytes(f);
        EXPECT_TRUE(IsDataCompressed(stored.data(), uint32_t(stored.size()))) << f;
        // Rules out the case where both loads failed and the comparison below would hold for two
        // empty results.
        EXPECT_GT(before[f].width, 0u) << f;
        EXPECT_EQ(after[f], before[f]) << f << ": the program's loader opens the packed texture unchanged";
    }
    EXPECT_FALSE(fs::exists(rename / "photo"));
    EXPECT_EQ(ReadBytes(rename / "photo.jpg"), photo);
    // The format changed from P_8 while the three levels and the width of 64 were kept.
    EXPECT_EQ(emblem.format, uint32_t(RM_RGB_565));
    EXPECT_EQ(emblem.levels, 3u);
    EXPECT_EQ(emblem.width, 64u);
    EXPECT_TRUE(fs::exists(batch / "Emblem.tex")) << "the batch folder's file stays";
}

}  // namespace texbatchprogram
