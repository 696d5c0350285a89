// Texelworks in the whole program: its main window once shown, its record and its documents,
// as the plug-in's own copy of the tool has them (found through the windows), and a sheet
// cut into 32 x 32 cuts as a player cuts it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "application/application.h"
#include "application/drop.h"
#include "exec/files.h"
#include "gadget/gadget.h"
#include "intuition/intuition.h"
#include "intuition/window.h"
#include "main/tests/desktop_steps.h"
#include "limner/texfile.h"
#include "platform/files.h"
#include "plugins/tests/plugin_fixture.h"
#include "plugins/texelworks/texelworks.h"

namespace textest {

inline t_Window *Main()
{
    t_Window *w = FindAppWindow(TEXELWORKS_NAME);
    return IsWindow(w) && (w->state & WS_SHOWN) != 0 ? w : nullptr;
}

inline T_TEXTURE_TOOL *Tool()
{
    return FindTextureTool(Main());
}

// A file's last write, or the earliest time when there is none.
inline std::filesystem::file_time_type WriteTime(const std::string &system)
{
    std::error_code error;
    const std::filesystem::file_time_type t = std::filesystem::last_write_time(platform::HostPath(system.c_str()), error);
    return error ? std::filesystem::file_time_type::min() : t;
}

// The file written since `before` (WriteTime): a save has reached it.
inline bool WrittenSince(const std::string &system, std::filesystem::file_time_type before)
{
    const std::filesystem::file_time_type now = WriteTime(system);
    return now != before && now != std::filesystem::file_time_type::min();
}

// The first open document of that kind.
inline T_TEXTURE_DOC *DocOf(uint8_t kind)
{
    T_TEXTURE_TOOL *tool = Tool();
    for (t_Node *n = tool != nullptr ? tool->namelist.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        T_TEXTURE_DOC *doc = FindTextureDoc(NodeWindow(n));
        if (doc != nullptr && doc->kind == kind) {
            return doc;
        }
    }
    return nullptr;
}

inline T_TEXTURE_DOC *Sheet() { return DocOf(TEXDOC_TEXTURE); }
inline T_TEXTURE_DOC *BankDoc() { return DocOf(TEXDOC_BANK); }
inline T_TEXTURE *SheetTexture() { return Sheet() != nullptr ? static_cast<T_TEXTURE *>(Sheet()->resource) : nullptr; }
inline T_TEXTURE_BANK *Bank()
{
    return BankDoc() != nullptr ? static_cast<T_TEXTURE_BANK *>(BankDoc()->resource) : nullptr;
}

// The gadget of that item once its window is shown and it is laid out, or null.
inline t_gadget *Shown(t_Window *w, uint32_t item)
{
    t_gadget *g = IsWindow(w) && (w->state & WS_SHOWN) != 0 ? FindGadgetByItemCode(w, item) : nullptr;
    return g != nullptr && g->screen.w > 0 ? g : nullptr;
}

inline t_gadget *CutButton(uint32_t item) { return Sheet() != nullptr ? Shown(Sheet()->cutwindow, item) : nullptr; }

// The bank's save question: the modal box among the bank window's children.
inline t_gadget *QuestionButton(uint32_t item)
{
    T_TEXTURE_DOC *doc = BankDoc();
    t_Node *n = doc != nullptr ? FindNode(doc->window->children.head, "Unsaved document") : nullptr;
    return n != nullptr && n->succ != nullptr ? Shown(reinterpret_cast<t_Window *>(n), item) : nullptr;
}

inline t_Window *BankSelector()
{
    T_TEXTURE_TOOL *tool = Tool();
    return tool != nullptr && IsWindow(tool->selector) && tool->selectorkind == SEL_BANK_SAVE_AS ? tool->selector : nullptr;
}

inline t_Window *NewBank() { return plugtest::ShownWindow(NEW_BANK_TITLE); }

// Whether ImageMagick's convert is on the path, to make the test sheets.
inline bool HaveConvert()
{
    return std::system("command -v convert >/dev/null") == 0;
}

// Eight 32 x 32 frames of their own colours, four to a row, stored top row first, written by
// ImageMagick as a Targa; false when it could not.
inline bool MakeSheet(const std::filesystem::path &file)
{
    const std::string make = "convert -size 32x32 \\( xc:red xc:green xc:blue xc:yellow +append \\) \\( xc:cyan "
                             "xc:magenta xc:orange xc:white +append \\) -append -orient TopLeft -type TrueColor '" +
                             file.string() + "'";
    return std::system(make.c_str()) == 0;
}

// After the log-in: Texelworks picked from the start menu, the image of that system folder
// dropped on its window, its texture document moved clear of the main window, "Cut texture"
// picked by keys, then "32x32", "Cut" (8 cuts) and "Done" pressed in the cut window.
inline std::vector<plugtest::Step> CutSheet(plugtest::PluginRun *run, const char *folder, const char *file)
{
    using desktopsteps::Then;
    std::vector<plugtest::Step> steps = Then(run->LogIn(), run->Pick("Texelworks", "Plug-ins"));
    const std::string in = folder, name = file;
    steps = Then(steps, {
        {[] { return Tool() != nullptr; }, [in, name] {
             const std::string from = MakePathFromSystem(in.c_str());
             const T_DROPPED_FILE dropped{from.c_str(), name.c_str()};
             SendWindowMessage(Main(), DROP_FILE, ACT_RECEIVE_OBJECT, const_cast<T_DROPPED_FILE *>(&dropped));
         }},
        {[] { return SheetTexture() != nullptr; }, [] {
             IMoveWindow(Sheet()->window, 150, 40, 1);
             ActivateDocument(Sheet()->window);
         }},
    });
    steps = Then(steps, desktopsteps::KeyPickMenu(Main, TWM_IMAGE, "I", TWC_CUT));
    steps = Then(steps, plugtest::ClickOn([] { return CutButton(10); }));   // 32x32
    steps = Then(steps, {{[] { return Sheet()->cutwidth == 32 && Sheet()->cutheight == 32; }, [] {}}});
    steps = Then(steps, plugtest::ClickOn([] { return CutButton(4); }));    // Cut
    steps = Then(steps, {{[] { return TexelCutCount(SheetTexture()) == 8; }, [] {}}});
    return Then(steps, plugtest::ClickOn([] { return CutButton(5); }));     // Done
}

}  // namespace textest
