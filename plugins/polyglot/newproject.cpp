// The new-project window "Create a new project": the four fields, the file list that drops from
// a Finder fill, the maximum define length's slider, and "Ok", which builds the project behind
// the "Loading project" progress window.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "application/drop.h"
#include "exec/memory.h"
#include "exec/strings.h"
#include "gadget/creategadget.h"
#include "gadget/gadget.h"
#include "gadget/listbox.h"
#include "gadget/slider.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "intuition/progress.h"
#include "intuition/window.h"
#include "platform/files.h"
#include "plugins/polyglot/polyglottool.h"

namespace {

// Opens the window that gathers what a new Polyglot project needs, and builds the project from it.
// OpenPolyglotNewProject lays out the gadgets over buffers in the shared tool record, and
// NewProjMsg passes dropped files to AddPolyglotNewProjectFile and the Ok button to
// CreatePolyglotNewProject. The file names live only in the list box and are read back from it,
// while the four texts are read from the tool's fields. On success the window closes and the
// project is handed to AdoptPolyglotProject; on failure the window stays open with its contents.
constexpr int16_t kX = 192, kY = 99, kWidth = 443, kHeight = 317;
constexpr uint32_t kFlags = 0x511FC;
constexpr uint32_t kMask = IDCMP_TERMINATE | IDCMP_RECEIVE_OBJECT;
constexpr const char *kIncomplete =
    "Please fill out all the fields, and add at least one file to the project before continueing.";

t_gadget *Label(t_Window *w, const char *text, int16_t x, int16_t y)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_TEXT;
    g.x = x, g.y = y;
    g.flags = GADGET_FLAGS_PASSIVE | GADGET_FLAGS_NO_BORDER | GADGET_FLAGS_LEFT_JUSTIFY;
    return CreateGadget(w, text, g);
}

// The gadget is given the caller's buffer, and CreatePolyglotNewProject later reads that buffer
// without asking the gadget, so it must outlive the window. The maximum is one below the size to
// leave room for the closing zero.
void Field(t_Window *w, uint32_t item, char *buffer, int16_t x, int16_t y, uint16_t width)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_STRING;
    g.x = x, g.y = y, g.base_width = width, g.base_height = 17;
    g.item_code = item;
    g.max = POLYGLOT_FIELD_SIZE - 1;
    g.data = buffer;
    g.words[0] = POLYGLOT_FIELD_SIZE;
    CreateGadget(w, "My String", g);
}

void Check(t_Window *w, uint32_t item, const char *text, int32_t on, int16_t x, int16_t y, const char *hover)
{
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_CHECK_BOX;
    g.x = x, g.y = y;
    g.item_code = item;
    g.init_val = on;
    g.hover_text = hover;
    CreateGadget(w, text, g);
}

bool Checked(t_Window *w, uint32_t item)
{
    const t_gadget *g = FindGadgetByItemCode(w, item);
    // For a check box, typedata holds the state itself, not an address, so it is compared as a
    // number. A missing gadget reads as unchecked.
    return g != nullptr && reinterpret_cast<uintptr_t>(g->typedata) == 1;
}

// The file list's names, in order.
std::vector<std::string> ListedFiles(t_Window *w)
{
    std::vector<std::string> out;
    t_gadget *g = FindGadgetByItemCode(w, NEWPROJ_FILES);
    T_LIST_BOX *lb = g != nullptr ? GetListBox(g) : nullptr;
    // The list ends in a marker node whose succ is null, which is no entry and must not be read as
    // one. With no list box the result is empty.
    for (t_Node *n = lb != nullptr ? lb->contents.head : nullptr; n != nullptr && n->succ != nullptr; n = n->succ) {
        const auto *e = reinterpret_cast<const T_LISTBOX_ENTRY *>(n);
        if (e->text != nullptr) {
            out.emplace_back(e->text);
        }
    }
    return out;
}

void SetField(T_POLYGLOT_TOOL *t, int field, const std::string &text)
{
    // Longer text is cut to the field size with its closing zero kept. The "%s" keeps percent
    // signs in a folder name from being read as formats.
    std::snprintf(t->fields[field], POLYGLOT_FIELD_SIZE, "%s", text.c_str());
}

void ShowLength(T_POLYGLOT_TOOL *t)
{
    if (t->lengthlabel == nullptr) {
        return;
    }
    char text[16];
    std::snprintf(text, sizeof(text), "%u", t->newlength);
    AllocString(text, &t->lengthlabel->name);
    // The node keeps its own pointer to the name, which has to be set again after AllocString has
    // replaced the string.
    t->lengthlabel->node.name = t->lengthlabel->name.text;
}

uint32_t NewProjMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    T_POLYGLOT_TOOL *t = PolyglotTool();
    // Messages count only while this is the tool's current window. The code that closes it clears
    // the pointer first, so messages sent during RemoveWindow end here.
    if (t == nullptr || t->newproject != window) {
        return 0;
    }
    switch (message) {
    case ACT_TERMINATE:
        t->newproject = nullptr;
        t->lengthlabel = nullptr;
        RemoveWindow(window);
        return 1;
    case ACT_RECEIVE_OBJECT:
        if (item == DROP_FILE && data != nullptr) {
            const auto *file = static_cast<const T_DROPPED_FILE *>(data);
            AddPolyglotNewProjectFile(file->folder, file->name);
            // The drop counts as handled even when the file is then refused for its extension or
            // as a duplicate.
            return 1;
        }
        return 0;
    default:
        if (item == NEWPROJ_LENGTH && message < 0x8000) {
            const t_gadget *g = FindGadgetByItemCode(window, NEWPROJ_LENGTH);
            const auto *slider = g != nullptr ? static_cast<const T_SLIDER *>(g->typedata) : nullptr;
            if (slider != nullptr) {
                // The clamped number is kept in the tool, not read from the slider at the end, so
                // the label and the created project use the same value.
                t->newlength = ClampDefineLength(slider->value);
                ShowLength(t);
            }
            return 1;
        }
        if (item == NEWPROJ_OK && message == ACT_LMOUSE_UP) {
            CreatePolyglotNewProject();
            return 1;
        }
        return 0;
    }
}

// The folder's last component: "a\b\Game\" gives "Game".
std::string LastComponent(std::string folder)
{
    // Trailing separators go first, or the part after the last one would be empty. A bare drive
    // "C:\" still gives an empty name, because the colon also counts as a separator.
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) {
        folder.pop_back();
    }
    const size_t cut = folder.find_last_of("\\/:");
    return cut == std::string::npos ? folder : folder.substr(cut + 1);
}

// Carries the progress window through the untyped data pointer that Stage receives.
struct Loading {
    t_Window *window;
};

void Stage(uint32_t stage, uint32_t index, void *data)
{
    static const char *const kBars[3] = {"Reading source files", "Removing duplicates", "Generating defines"};
    const auto *l = static_cast<const Loading *>(data);
    // Only the first bar counts files, and since index starts at 0, the first file shows as 1. The
    // other stages have a single step. The stage picks a text from kBars, so it must stay below 3;
    // the fourth bar is filled by CreatePolyglotNewProject.
    UpdateExtendProgressBar(l->window, stage == 0 ? index + 1 : 1, kBars[stage], stage);
}

}  // namespace

t_Window *OpenPolyglotNewProject(const std::string &folder)
{
    T_POLYGLOT_TOOL *t = PolyglotTool();
    if (t == nullptr || CurrentWindowManager() == nullptr) {
        return nullptr;
    }
    if (IsWindow(t->newproject)) {
        // An open window is only brought forward; the folder passed in is ignored and whatever has
        // been typed stays.
        ISetActiveWindow(t->newproject);
        return t->newproject;
    }
    std::memset(t->fields, 0, sizeof(t->fields));
    SetField(t, 0, folder);
    // The same 256 appears as the label's text and the slider's start value below; all three must
    // agree, since nothing updates them until the slider moves.
    t->newlength = 256;
    T_WINDOWOBJINIT init{};
    init.x = kX, init.y = kY, init.w = kWidth, init.h = kHeight;
    init.flags = kFlags;
    init.idcmp = kMask;
    init.message = NewProjMsg;
    init.parent = t->window;
    auto *w = static_cast<t_Window *>(
        CreateObject(&CurrentWindowManager()->handler, const_cast<char *>(POLYGLOT_NEW_NAME), &init));
    // A window that was made but got no gadget handler is removed again. The tool's pointer is not
    // set yet, so nothing is left pointing at it.
    if (!IsWindow(w) || NewGadgetHandler(w) == nullptr) {
        if (IsWindow(w)) {
            RemoveWindow(w);
        }
        return nullptr;
    }
    t->newproject = w;
    const int16_t left = 8, right = 224;
    Label(w, "Path of project files", left, 4);
    Field(w, NEWPROJ_PATH, t->fields[0], left, 20, 420);
    Label(w, "Source files", left, 44);
    T_GADGETOBJECTINIT list{};
    list.type = GADGET_TYPE_LIST_BOX;
    list.x = left, list.y = 60, list.base_width = 200, list.base_height = 180;
    list.item_code = NEWPROJ_FILES;
    list.icon = LISTENTRY_NO_ICON;
    list.init_val = -1;
    list.hover_text = "Drag files into the list box to add files into the project";
    CreateGadget(w, "Source files", list);
    Label(w, "Prefix for defines", right, 44);
    Field(w, NEWPROJ_PREFIX, t->fields[1], right, 60, 204);
    Label(w, "Max define length", right, 84);
    // Kept so that ShowLength can change the number. It goes stale with the window, so each place
    // that closes the window clears it.
    t->lengthlabel = Label(w, "256", int16_t(right + 150), 84);
    T_GADGETOBJECTINIT slider{};
    slider.type = GADGET_TYPE_SLIDER;
    slider.flags = GADGET_FLAGS_HORIZONTAL;
    slider.x = right, slider.y = 100, slider.base_width = 204, slider.base_height = 10;
    slider.mark_width = 8, slider.mark_height = 14;
    slider.item_code = NEWPROJ_LENGTH;
    slider.min = 16, slider.max = 256, slider.step = 16, slider.init_val = 256;
    CreateGadget(w, "Max define length", slider);
    Label(w, "Name of language variable", right, 124);
    Field(w, NEWPROJ_VARNAME, t->fields[2], right, 140, 204);
    Label(w, "Output language file", right, 164);
    Field(w, NEWPROJ_OUTPUT, t->fields[3], right, 180, 204);
    Check(w, NEWPROJ_SYSTEM, "Output to resources", 0, right, 204,
          "Check this to output to the resources instead of the system");
    Check(w, NEWPROJ_AUTO, "Auto generate fields", 1, right, 224,
          "Check this to automatically fill out the fields for the information received from the files.");
    T_GADGETOBJECTINIT ok{};
    ok.type = GADGET_TYPE_BUTTON;
    ok.x = int16_t(kWidth - 96), ok.y = 256, ok.base_width = 80, ok.base_height = 15;
    ok.item_code = NEWPROJ_OK;
    ok.hover_text = "Create this project";
    CreateGadget(w, "Ok", ok);
    return w;
}

void AddPolyglotNewProjectFile(const char *folder, const char *name)
{
    T_POLYGLOT_TOOL *t = PolyglotTool();
    if (t == nullptr || !IsWindow(t->newproject) || folder == nullptr || name == nullptr) {
        return;
    }
    // While the box is checked, each drop overwrites all four fields, even when the file itself is
    // refused below. The folder "C:\Src\Race Game\" gives prefix "RACEGAME", variable
    // "RaceGameText" and output "Race Game".
    if (Checked(t->newproject, NEWPROJ_AUTO)) {
        const std::string last = LastComponent(folder);
        std::string bare;
        for (const char c : last) {
            if (c != ' ') {
                bare += c;
            }
        }
        std::string upper = bare;
        for (char &c : upper) {
            c = ToUpperChar(c);
        }
        SetField(t, 0, folder);
        SetField(t, 1, upper);
        SetField(t, 2, bare + "Text");
        SetField(t, 3, last);
    }
    const char *dot = std::strrchr(name, '.');
    // Upper-cased so that "menu.cpp" and "MENU.CPP" are both accepted; a name without a dot has an
    // empty extension and is refused. The duplicate check below compares names exactly, case
    // included.
    std::string extension = dot != nullptr ? dot + 1 : "";
    for (char &c : extension) {
        c = ToUpperChar(c);
    }
    const std::vector<std::string> listed = ListedFiles(t->newproject);
    if (extension != "CPP" || std::find(listed.begin(), listed.end(), name) != listed.end()) {
        return;
    }
    t_gadget *g = FindGadgetByItemCode(t->newproject, NEWPROJ_FILES);
    T_LIST_BOX *lb = g != nullptr ? GetListBox(g) : nullptr;
    if (lb == nullptr) {
        return;
    }
    T_GADGETOBJECTINIT entry{};
    entry.type = GADGET_TYPE_LIST_BOX;
    // Naming an existing list box here makes the object an entry in that box, not another gadget
    // in the window.
    entry.entry_list = lb;
    entry.icon = LISTENTRY_NO_ICON;
    CreateObject(&t->newproject->gadgets->handler, const_cast<char *>(name), &entry);
}

bool CreatePolyglotNewProject()
{
    T_POLYGLOT_TOOL *t = PolyglotTool();
    if (t == nullptr || !IsWindow(t->newproject)) {
        return false;
    }
    const std::vector<std::string> files = ListedFiles(t->newproject);
    // At least one file and text in each of the four fields are required; otherwise the message
    // appears and the window stays as it was.
    bool complete = !files.empty();
    for (const auto &field : t->fields) {
        complete = complete && field[0] != 0;
    }
    if (!complete) {
        NewMsgBox(t->newproject, "Project create error", kIncomplete, 16, 0, nullptr);
        return false;
    }
    const uint32_t system = Checked(t->newproject, NEWPROJ_SYSTEM) ? 1 : 0;
    const std::string folder = platform::HostPath(t->fields[0]);
    // Owned here until AdoptPolyglotProject takes it; the failure path has to delete it.
    auto *project = new T_POLYGLOT_PROJECT;
    project->languageroot = PolyglotRootHostPath();
    Loading loading{NewProgressBar(POLYGLOT_LOADING_NAME, uint32_t(files.size()))};
    // One step for each of the three extra bars. The first bar's maximum is the number of files,
    // given when the progress window is made.
    const uint32_t maxima[3] = {1, 1, 1};
    ExtendProgressBar(loading.window, 4, maxima);
    std::string error;
    const bool made = CreatePolyglotProject(project, folder, t->fields[1], t->fields[3], t->fields[2], t->newlength,
                                            system, files, &error, Stage, &loading);
    if (!made) {
        // The progress window is closed before the error box opens, and the new-project window
        // remains for another try.
        KillProgressBar(loading.window);
        delete project;
        NewMsgBox(t->newproject, "Project create error", error.c_str(), 16, 0, nullptr);
        return false;
    }
    project->languageroot = PolyglotRootHostPath();
    t_Window *window = t->newproject;
    // Cleared before RemoveWindow so that NewProjMsg ignores anything sent during the removal. The
    // typed fields have already been used by this point.
    t->newproject = nullptr;
    t->lengthlabel = nullptr;
    RemoveWindow(window);
    UpdateExtendProgressBar(loading.window, 1, "Opening project window", 3);
    // Ownership passes on here, so the project must not be deleted or used afterwards. The
    // progress window stays up until this call returns.
    AdoptPolyglotProject(project, project->sourcepath + "/" + POLYGLOT_SCRIPT);
    KillProgressBar(loading.window);
    return true;
}
