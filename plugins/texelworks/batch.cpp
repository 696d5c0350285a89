// The batch jobs of the "Tools" menu and the settings window of their folders. No job loses
// a file: each writes the new bytes beside the target and replaces it in one step only after
// they were checked; a file that fails is left as it was and the job goes on. Nothing is
// removed or written by a name read from a file's contents.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compression/compression.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "gadget/gadget.h"
#include "gadget/string.h"
#include "intuition/intuition.h"
#include "intuition/msgbox.h"
#include "intuition/progress.h"
#include "limner/texfile.h"
#include "platform/files.h"
#include "plugins/texelworks/texelworks.h"

namespace {

constexpr const char *kTitle = "Texelworks";
constexpr const char *kSettingsName = "Texelworks settings";
// Size of a folder buffer with its closing zero. IsBatchFolderSetting refuses longer texts, so an
// accepted folder fits the fields of the settings window.
constexpr uint32_t kFolderChars = 512;

// The compression state: one set per process, used only while CompressTextures runs.
struct T_PACK_STATE {
    t_Window *progress = nullptr;
    char text[256] = {};           // the shown file name: the window does not copy it
    // Position of the file bar. CompressTextures starts it at 1, since the preparing step counts
    // as the first.
    uint32_t counter = 0;
    T_BATCH_RESULT result{};
};
// Kept outside the job because the callbacks for progress and packing are given no data of their
// own. CompressTextures resets it at the start, so two runs must not overlap.
T_PACK_STATE pack;

std::string WithSeparator(std::string folder)
{
    // An empty folder stays empty: a lone separator would mean the root of the drive.
    if (!folder.empty() && folder.back() != '\\') {
        folder += '\\';
    }
    return folder;
}

// The last component of a system path.
std::string LastComponent(const char *path)
{
    const char *slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

// The jobs pass over links, so that replacing or removing a file never acts on one that only
// points elsewhere.
bool IsLinkPath(const char *path)
{
    return platform::IsLink(platform::HostPath(path));
}

// The whole file as stored (not unpacked); false when it cannot be read.
bool ReadStored(const char *path, std::vector<uint8_t> &out)
{
    uint32_t size = 0;
    // The stored bytes are needed as they are: PackTextureFile looks at them to see whether the
    // file is packed, and ReplaceChecked compares them with what it wrote. The loader's buffer is
    // copied and freed here.
    uint8_t *data = LoadFileRaw(path, &size, 0);
    if (data == nullptr) {
        return false;
    }
    out.assign(data, data + size);
    FreeMemSafe(data);
    return true;
}

// Written in one step (a temporary file beside it, flushed, renamed) and read back equal.
bool ReplaceChecked(const char *path, const uint8_t *data, uint32_t size)
{
    SaveFile(path, data, size, 0);
    // SaveFile leaves its outcome in lastfileerror, which has to be read before the next file call
    // can change it.
    if (_ExecBase.lastfileerror != 0) {
        return false;
    }
    std::vector<uint8_t> back;
    // The sizes are compared first, so memcmp stays within both buffers; an empty file has nothing
    // to compare and counts as equal.
    return ReadStored(path, back) && back.size() == size && (size == 0 || std::memcmp(back.data(), data, size) == 0);
}

// The counts go to the log each time; the message box appears only for failures, as skipped files
// are normal.
void Report(T_TEXTURE_TOOL *tool, const char *job, const T_BATCH_RESULT &r)
{
    myprintf(0, "Texelworks: %s: %u done, %u skipped, %u failed", job, r.done, r.skipped, r.failed);
    if (r.failed > 0) {
        char text[128];
        std::snprintf(text, sizeof(text), "%u files could not be processed; see the log", r.failed);
        NewMsgBox(tool->main, kTitle, text, 0, 0x30, nullptr);
    }
}

// The folder of a setting, or empty after the message that it is unset.
std::string SettingFolder(T_TEXTURE_TOOL *tool, const STRING &setting, const char *what)
{
    const std::string folder = setting.text != nullptr ? setting.text : "";
    // The folder is checked here again and not only in the settings window, because the config may
    // have got it another way. The callers take an empty result as the order to stop.
    if (folder.empty() || !IsBatchFolderSetting(folder.c_str())) {
        char text[160];
        std::snprintf(text, sizeof(text), "Set the %s folder in the settings first", what);
        NewMsgBox(tool->main, kTitle, text, 0, 0x30, nullptr);
        return {};
    }
    return WithSeparator(folder);
}

// The walks change the system's current folder; each job puts it back.
struct T_KEEP_FOLDER {
    // The order of these members matters: kept is initialised by the call that fills folder, so
    // folder must come first, or its own initialiser would clear the path again. As a local of
    // each job it restores the folder on every way out, and does nothing if the path could not be
    // read.
    char folder[512] = {};
    bool kept = GetCurrentPath(folder, sizeof(folder)) != 0;
    ~T_KEEP_FOLDER()
    {
        if (kept) {
            SetCurrentPath(folder);
        }
    }
};

// ---- Compress Textures --------------------------------------------------------------------------------

void ShowPackProgress(void *, uint32_t value)
{
    // Moves the second bar, the one inside a file; PackTextureFile has set its maximum to the
    // file's size.
    UpdateExtendProgressBar(pack.progress, value, nullptr, 1);
}

void CountTextureFile(const char *name, uint8_t kind, void *data)
{
    // The same test as in PackTextureFile, so that the bar's maximum fits the files the second
    // walk handles. Kind 0 is a file.
    if (kind == 0 && !IsLinkPath(name)) {
        ++*static_cast<uint32_t *>(data);
    }
}

// Packs one file; the original stays unless the packed bytes unpack to it and were written.
void PackTextureFile(const char *name, uint8_t kind, void *)
{
    if (kind != 0 || IsLinkPath(name)) {
        return;
    }
    std::vector<uint8_t> data;
    if (!ReadStored(name, data)) {
        pack.result.skipped++;
        myprintf(0, "Texelworks: can't read %s", name);
        return;
    }
    const uint32_t size = uint32_t(data.size());
    SetProgressBarMax(pack.progress, 1, size);
    // A plain buffer: a string member would make the plug-in run an initialiser when loaded.
    const std::string shown = LastComponent(name);
    std::snprintf(pack.text, sizeof(pack.text), "%.*s", int(sizeof(pack.text) - 1), shown.c_str());
    UpdateExtendProgressBar(pack.progress, pack.counter, pack.text, 0);
    // Counted before the test for packed files, so those move the bar as well.
    pack.counter++;
    // A file already packed is left alone; running the job twice does not pack it twice.
    if (IsDataCompressed(data.data(), size)) {
        pack.result.skipped++;
        return;
    }
    // Data that does not shrink can come out longer than it went in, hence the extra room.
    std::vector<uint8_t> packed(size_t(size) + RNC_PACK_SLACK);
    const uint32_t length = PackRNC(data.data(), packed.data(), size, 2);
    std::vector<uint8_t> check(size);
    // The order of the tests matters. The size named in the packed data is compared first, because
    // the check buffer has room for just that many bytes; only then is it unpacked and compared
    // with the original.
    const bool good = length != 0 && GetRNCUnpackedSize(packed.data(), length) == size &&
                      UnpackRNC(packed.data(), check.data(), length, size) == RNC_OK && check == data;
    if (!good) {
        pack.result.failed++;
        myprintf(0, "Texelworks: can't pack %s", name);
        return;
    }
    if (!ReplaceChecked(name, packed.data(), length)) {
        pack.result.failed++;
        myprintf(0, "Texelworks: can't write %s", name);
        return;
    }
    pack.result.done++;
}

// ---- Add file extensions ----------------------------------------------------------------------------------

// The walk with whole paths also enters sub-folders; these jobs take the folder's own files.
struct T_DEPTH {
    int32_t depth = 0;

    // True for a file of the walked folder itself.
    bool Own(uint8_t kind)
    {
        // Kind 1 enters a folder and 2 leaves it. For a file, a sub-folder with one file, and
        // another file, the depth goes 0, 1, 1, 0, 0 and the inner file is refused. It must see
        // each call of the walk, folders included, or the depth goes wrong.
        depth += kind == 1 ? 1 : kind == 2 ? -1 : 0;
        return kind == 0 && depth == 0;
    }
};

struct T_RENAME_JOB {
    T_BATCH_RESULT result{};
    std::string folder;
    T_DEPTH walk;
};

void AddJpgExtension(const char *name, uint8_t kind, void *data)
{
    auto *job = static_cast<T_RENAME_JOB *>(data);
    // Own has to stand first: the tests after it may be cut short, but the depth must be counted
    // for each call. A copy written during the walk already has its extension, so it is not taken
    // again if the walk meets it.
    if (!job->walk.Own(kind) || IsLinkPath(name) || ExtensionExists(LastComponent(name).c_str())) {
        return;
    }
    const std::string target = std::string(name) + ".jpg";
    std::vector<uint8_t> bytes;
    if (!ReadStored(name, bytes)) {
        job->result.skipped++;
        return;
    }
    // A file that already has the new name is never overwritten; ReplaceChecked would replace it.
    if (FileExists(target.c_str())) {
        job->result.failed++;
        myprintf(0, "Texelworks: %s exists, %s left alone", target.c_str(), name);
        return;
    }
    // The new name is written and checked before the old one goes.
    if (!ReplaceChecked(target.c_str(), bytes.data(), uint32_t(bytes.size()))) {
        // The target was not there before, so what is removed is only this job's own unfinished
        // copy. The original is still in place.
        RemoveFile(target.c_str());
        job->result.failed++;
        myprintf(0, "Texelworks: can't write %s", target.c_str());
        return;
    }
    RemoveFile(name);
    job->result.done++;
}

// ---- Batch --------------------------------------------------------------------------------------------------

struct T_RECONVERT_JOB {
    T_TEXTURE_TOOL *tool;
    T_BATCH_RESULT result{};
    T_DEPTH walk;
};

// A texture's name reduced to one component: no folder, no extension; empty for "." or "..".
std::string SourceBaseName(const char *name)
{
    std::string base = name != nullptr ? name : "";
    const size_t slash = base.find_last_of("\\/:");
    if (slash != std::string::npos) {
        base = base.substr(slash + 1);
    }
    // Only the last extension goes: "a.b.tga" gives "a.b". A dot at the start is kept, so ".tga"
    // stays whole. The name ".." is cut to "." here, and the last line then turns that into an
    // empty one.
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        base = base.substr(0, dot);
    }
    return base == "." || base == ".." ? std::string() : base;
}

void ReconvertTextureFile(const char *name, uint8_t kind, void *data)
{
    auto *job = static_cast<T_RECONVERT_JOB *>(data);
    if (!job->walk.Own(kind) || IsLinkPath(name)) {
        return;
    }
    // The walk gives whole paths: the Part's flag word 0xC0 with the complete-path bit.
    auto *t = reinterpret_cast<T_TEXTURE *>(OpenResource(&job->tool->texturelist, name, 0xC0 | RF_FULLPATH, 0));
    if (t == nullptr) {
        job->result.skipped++;
        return;
    }
    // Only textures in these three formats are converted again; the others count as skipped.
    if (t->format != RM_RGB_332 && t->format != RM_P_8 && t->format != RM_ARGB_8888) {
        job->result.skipped++;
        RemoveResource(&t->resource);
        return;
    }
    // The new texture gets as many mip levels as the old one: largelod 8 and smalllod 0 make 9.
    // The result is at least 1.
    const uint32_t levels = uint32_t(std::max(1, t->largelod - t->smalllod + 1));
    // Copied into a string because the texture that owns the name is removed on the next line.
    const std::string base = SourceBaseName(t->name.text != nullptr ? t->name.text : t->resource.node.name);
    RemoveResource(&t->resource);
    if (base.empty()) {
        job->result.failed++;
        myprintf(0, "Texelworks: %s names no source image", name);
        return;
    }
    const std::string creation = MakePathFromSystem("Creation\\Textures");
    std::string source = creation + base + ".bmp";
    // A .bmp source is preferred to a .jpg. With neither there, the .jpg path still goes to the
    // converter and appears in the log line.
    if (!FileExists(source.c_str())) {
        source = creation + base + ".jpg";
    }
    // The result is named after the file that was walked, and goes to the game's texture folder
    // and not back to the batch folder.
    const std::string destination = std::string(MakePathFromSystem("Resources\\Textures")) + LastComponent(name);
    // These settings belong to the whole tool, so they are saved here and put back after the
    // conversion, whether it worked or not. The count is set last, so it ends as it was saved.
    const uint32_t format = GetTextureConversionFormat(), mips = GetTextureConversionMipCount();
    const uint32_t keptlevels = GetTextureConversionLevels();
    SetTextureConversionFormat(RM_RGB_565);
    SetTextureConversionMipLevel(levels);
    const bool converted = ConvertTextureFile(source.c_str(), destination.c_str());
    SetTextureConversionFormat(format);
    SetTextureConversionMipLevel(keptlevels);
    SetTextureConversionMipCount(mips);
    if (converted) {
        job->result.done++;
    } else {
        job->result.failed++;
        myprintf(0, "Texelworks: can't reconvert %s from %s", name, source.c_str());
    }
}

// ---- the settings window ---------------------------------------------------------------------------------

struct T_SETTINGS_WINDOW {
    t_Handler handler;
    T_TEXTURE_TOOL *tool;
    char rename[kFolderChars];
    char batch[kFolderChars];
};

T_SETTINGS_WINDOW *SettingsOf(t_Window *w)
{
    t_Node *n = IsWindow(w) ? FindNode(w->handlers.head, "TexSettings") : nullptr;
    return n != nullptr && n->succ != nullptr ? reinterpret_cast<T_SETTINGS_WINDOW *>(n) : nullptr;
}

// OK stores both fields when each is empty or a folder the settings take.
uint32_t SettingsMsg(t_Window *window, uint32_t item, uint32_t message, void *)
{
    T_SETTINGS_WINDOW *sw = SettingsOf(window);
    if (sw == nullptr) {
        return 0;
    }
    // Closing and Cancel need no undoing, since the typed texts are only in the window's own
    // buffers.
    if (message == ACT_TERMINATE || (message == ACT_LMOUSE_UP && item == 4)) {
        RemoveWindow(window);
        return 1;
    }
    if (message != ACT_LMOUSE_UP || item != 3) {
        return 0;
    }
    // Both folders are checked before either is stored, so a wrong one leaves the config as it was
    // and the window open. An empty field passes and clears its setting.
    for (const char *folder : {sw->rename, sw->batch}) {
        if (folder[0] != 0 && !IsBatchFolderSetting(folder)) {
            char text[kFolderChars + 64];
            std::snprintf(text, sizeof(text), "%s is not a whole folder path", folder);
            NewMsgBox(window, kTitle, text, 0, 0x30, nullptr);
            return 1;
        }
    }
    AllocString(sw->rename, &sw->tool->config.renamefolder);
    AllocString(sw->batch, &sw->tool->config.batchfolder);
    WriteTextureToolState(sw->tool);
    // Comes last, because sw belongs to the window.
    RemoveWindow(window);
    return 1;
}

}  // namespace

bool IsBatchFolderSetting(const char *folder)
{
    if (folder == nullptr || folder[0] == 0 || std::strlen(folder) >= kFolderChars) {
        return false;
    }
    // Either a leading separator or a drive letter with a colon; setting bit 0x20 makes the letter
    // lower case, so "C:" and "c:" both pass. "textures\in" is refused, as its meaning would
    // depend on the current folder, which the walks change.
    const bool absolute = folder[0] == '\\' || folder[0] == '/' ||
                          (((folder[0] | 0x20) >= 'a' && (folder[0] | 0x20) <= 'z') && folder[1] == ':');
    if (!absolute) {
        return false;
    }
    std::string component;
    for (const char *p = folder;; ++p) {
        // The closing zero is handled like a separator, so the last component is checked too:
        // "C:\a\.." is refused just as "C:\a\..\b" is. Only whole components count, so a folder
        // named "a..b" passes.
        if (*p == 0 || *p == '\\' || *p == '/') {
            if (component == "." || component == "..") {
                return false;
            }
            component.clear();
            if (*p == 0) {
                return true;
            }
        } else {
            component += *p;
        }
    }
}

// Walks the folder twice, first to count the files for the bar and then to pack them. The progress
// bar and the callback are set up before the packing and taken down after it, and the counts come
// back in the result.
T_BATCH_RESULT CompressTextures(T_TEXTURE_TOOL *tool)
{
    const T_KEEP_FOLDER kept;
    const std::string folder = MakePathFromSystem("Resources\\Textures");
    pack = T_PACK_STATE{};
    SetCompressionProgress(ShowPackProgress, nullptr);
    pack.progress = NewProgressBar("Compressing textures", 2);
    UpdateProgressBar(pack.progress, 1, "Preparing compression");
    uint32_t count = 0;
    ApplyFuncToDirectory(folder.c_str(), "*.tex", CountTextureFile, DIRF_RECURSE | DIRF_FULLPATH, &count);
    pack.result.counted = count;
    // One more than the files, for the preparing step: with 3 files the bar runs to 4 and the
    // files stand at 1, 2 and 3. The second bar starts without a maximum, which each file sets for
    // itself.
    const uint32_t maxima[2] = {count + 1, 0};
    ExtendProgressBar(pack.progress, 2, maxima);
    SetProgressBarMax(pack.progress, 0, count + 1);
    pack.counter = 1;
    ApplyFuncToDirectory(folder.c_str(), "*.tex", PackTextureFile, DIRF_RECURSE | DIRF_FULLPATH, nullptr);
    KillProgressBar(pack.progress);
    pack.progress = nullptr;
    pack.text[0] = 0;
    // Taken off again, since ShowPackProgress would otherwise be called for later packing, when
    // there is no bar left.
    SetCompressionProgress(nullptr, nullptr);
    Report(tool, "Compress Textures", pack.result);
    return pack.result;
}

T_BATCH_RESULT AddFileExtensions(T_TEXTURE_TOOL *tool)
{
    const T_KEEP_FOLDER kept;
    T_RENAME_JOB job;
    job.folder = SettingFolder(tool, tool->config.renamefolder, "Rename");
    // SettingFolder has already told the user, so the job ends here with all counts at 0.
    if (job.folder.empty()) {
        return job.result;
    }
    // A missing folder gets its own message; the walk would merely find nothing and the job would
    // look like a success.
    if (!DirectoryExists(job.folder.c_str())) {
        char text[kFolderChars + 64];
        std::snprintf(text, sizeof(text), "The directory %s does not exist", job.folder.c_str());
        NewMsgBox(tool->main, "Add extensions error", text, 0, 0x30, nullptr);
        return job.result;
    }
    ApplyFuncToDirectory(job.folder.c_str(), "*.*", AddJpgExtension, DIRF_FULLPATH, &job);
    Report(tool, "Add file extensions", job.result);
    return job.result;
}

T_BATCH_RESULT ReconvertTextures(T_TEXTURE_TOOL *tool)
{
    const T_KEEP_FOLDER kept;
    T_RECONVERT_JOB job{tool};
    const std::string folder = SettingFolder(tool, tool->config.batchfolder, "Batch");
    if (folder.empty()) {
        return job.result;
    }
    ApplyFuncToDirectory(folder.c_str(), "*.tex", ReconvertTextureFile, DIRF_FULLPATH, &job);
    Report(tool, "Batch", job.result);
    return job.result;
}

// Opens the window or brings forward the one already open, which keeps its typed texts. If the
// gadget handler or the state can't be made, the window is removed again and null returned.
t_Window *OpenSettingsWindow(T_TEXTURE_TOOL *tool)
{
    if (t_Window *open = IFindWindow(kSettingsName)) {
        ISetActiveWindow(open);
        return open;
    }
    T_WINDOWOBJINIT init{};
    init.x = 120, init.y = 80, init.w = 420, init.h = 150;
    init.flags = WF_CLOSE | WF_TITLE | WF_MOVE | WF_BORDER;
    init.idcmp = IDCMP_TERMINATE;
    init.icon_bank = tool->main->iconbank;
    init.message = SettingsMsg;
    auto *w = static_cast<t_Window *>(
        CreateObject(&CurrentWindowManager()->handler, const_cast<char *>(kSettingsName), &init));
    if (w == nullptr || NewGadgetHandler(w) == nullptr) {
        if (w != nullptr) {
            RemoveWindow(w);
        }
        return nullptr;
    }
    auto *sw = reinterpret_cast<T_SETTINGS_WINDOW *>(NewHandler(&w->handlers, NullHandlerCommand, nullptr,
                                                                 "TexSettings", 0, sizeof(T_SETTINGS_WINDOW),
                                                                 reinterpret_cast<uintptr_t>(w)));
    if (sw == nullptr) {
        RemoveWindow(w);
        return nullptr;
    }
    sw->tool = tool;
    // An unset folder has no text and shows as an empty field. The texts are in place before the
    // string gadgets receive the buffers.
    std::snprintf(sw->rename, sizeof(sw->rename), "%s", tool->config.renamefolder.text != nullptr ? tool->config.renamefolder.text : "");
    std::snprintf(sw->batch, sizeof(sw->batch), "%s", tool->config.batchfolder.text != nullptr ? tool->config.batchfolder.text : "");
    const int16_t line = int16_t(GetFontHeight(_IntBase.prefs.GADGET_FONT) + 8);
    const struct {
        const char *label;
        char *buffer;
        // SettingsMsg does nothing for items 1 and 2, as it reads the buffers on OK.
        uint32_t item;
    } fields[] = {{"Rename folder", sw->rename, 1}, {"Batch folder", sw->batch, 2}};
    int16_t y = 4;
    for (const auto &f : fields) {
        T_GADGETOBJECTINIT g{};
        g.type = GADGET_TYPE_TEXT;
        g.x = 4, g.y = int16_t(y + 3);
        g.flags = GADGET_FLAGS_NO_BORDER;
        CreateObject(&w->gadgets->handler, const_cast<char *>(f.label), &g);
        g = {};
        g.type = GADGET_TYPE_STRING;
        g.x = 100, g.y = y;
        // Fills the window from the label column at 100 to a margin of 8: a user width of 408
        // gives 300.
        g.base_width = uint16_t(std::max(40, w->user.w - 108));
        g.base_height = uint16_t(line - 2);
        g.item_code = f.item;
        g.max = kFolderChars - 1;
        g.data = f.buffer;
        g.words[0] = kFolderChars;
        CreateObject(&w->gadgets->handler, const_cast<char *>(f.label), &g);
        y = int16_t(y + line + 4);
    }
    const struct {
        uint32_t item;
        const char *text;
        int16_t x;
    } buttons[] = {{3, "OK", 100}, {4, "Cancel", 180}};
    for (const auto &b : buttons) {
        T_GADGETOBJECTINIT g{};
        g.type = GADGET_TYPE_BUTTON;
        g.x = b.x, g.y = int16_t(y + 4);
        g.base_width = 70;
        g.base_height = uint16_t(line - 2);
        g.item_code = b.item;
        CreateObject(&w->gadgets->handler, const_cast<char *>(b.text), &g);
    }
    ISetActiveWindow(w);
    return w;
}
