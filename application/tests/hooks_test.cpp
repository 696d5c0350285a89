// The application file hooks on a temporary installation root.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "application/tests/app_fixture.h"
#include "limner/bitmap.h"
#include "limner/texfile.h"

namespace {

namespace fs = std::filesystem;
using apptest::AppTest;

// A 24-bit BMP of w by h pixels.
void WriteBmp(const fs::path &path, uint32_t w, uint32_t h)
{
    fs::create_directories(path.parent_path());
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, 15 + 3 = 18,
    // and clearing the low two bits leaves 16. The 54 is the file header of 14 bytes plus the info
    // header of 40.
    const uint32_t row = (w * 3 + 3) & ~3u, size = 54 + row * h;
    std::vector<uint8_t> b(size, 0x80);
    // Writes the low n bytes of v in little-endian order, as BMP wants them: put(10, 54, 4) stores
    // 54, 0, 0, 0.
    auto put = [&](uint32_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            b[at + i] = uint8_t(v >> (8 * i));
        }
    };
    b[0] = 'B', b[1] = 'M';
    // The buffer starts out filled with 0x80, not zero, so these calls have to cover the whole
    // header from byte 2 to byte 53, including the fields whose value is 0.
    put(2, size, 4), put(6, 0, 4), put(10, 54, 4), put(14, 40, 4), put(18, w, 4), put(22, h, 4);
    put(26, 1, 2), put(28, 24, 2), put(30, 0, 4), put(34, row * h, 4), put(38, 2835, 4), put(42, 2835, 4);
    put(46, 0, 4), put(50, 0, 4);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// Points the shared resource paths at a temporary tree with a system folder and two application
// folders, then puts the old paths back. The states alpha and beta go straight into the module's
// list with a resource folder set, without a LoadApplication call.
class Hooks : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A skip or a fatal failure in the base SetUp merely returns from that function, so it has
        // to be checked here before any shared path is touched.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The process id keeps parallel runs apart, and the removal clears what an earlier run
        // with the same id may have left.
        folder = fs::temp_directory_path() / ("zvx-apphooks-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        // Each folder's picture has its own width, so an open tells where it resolved.
        WriteBmp(folder / "System/Resources/BitMaps/pic.bmp", 4, 4);
        WriteBmp(folder / "Alpha/Resources/BitMaps/pic.bmp", 8, 4);
        WriteBmp(folder / "Tools/Beta/Resources/BitMaps/pic.bmp", 16, 4);
        keptroot = _ResourceBase.rootpath;
        keptsystem = _ResourceBase.systempath;
        // The old texts are now held by the kept copies alone. Emptying the live fields first
        // keeps AllocString away from them, so TearDown can hand the same texts back.
        _ResourceBase.rootpath = {};
        _ResourceBase.systempath = {};
        AllocString((inttest::Sys(folder.string()) + "\\").c_str(), &_ResourceBase.rootpath);
        AllocString((inttest::Sys(folder.string()) + "\\System\\").c_str(), &_ResourceBase.systempath);
        alpha = MakeState("Alpha");
        beta = MakeState("Tools\\Beta");
    }
    void TearDown() override
    {
        // A null keptroot means SetUp returned early and the live paths are still the original
        // ones, which must not be freed here.
        if (keptroot.text != nullptr) {
            FreeString(&_ResourceBase.rootpath);
            FreeString(&_ResourceBase.systempath);
            _ResourceBase.rootpath = keptroot;
            _ResourceBase.systempath = keptsystem;
        }
        AppTest::TearDown();
        // With an error code the removal reports failure instead of throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    APPLICATION_STATE *MakeState(const char *path)
    {
        auto *s = reinterpret_cast<APPLICATION_STATE *>(
            NewTail(&_ApplicationBase.states, sizeof(APPLICATION_STATE), const_cast<char *>("Test")));
        // Both lists are set up by hand so that code walking them finds valid empty lists.
        InitList(&s->recentfiles, "Recent Files", nullptr, 0);
        InitList(&s->commands, "Application Commands", nullptr, 0);
        SetApplicationResourcePath(s, path);
        return s;
    }
    // Opens "pic", notes its width and removes it again; 0 means the open failed. Because of the
    // removal, the next call cannot be answered by a bitmap this one left in the list.
    static uint16_t OpenedWidth(APPLICATION_STATE *state, t_List *list)
    {
        auto *b = reinterpret_cast<T_BITMAP *>(OpenApplicationResource(state, list, "pic", 0, 0));
        if (b == nullptr) {
            return 0;
        }
        const uint16_t w = b->raster.width;
        RemoveResource(&b->resource);
        return w;
    }
    fs::path folder;
    STRING keptroot{}, keptsystem{};
    APPLICATION_STATE *alpha = nullptr, *beta = nullptr;
};

TEST_F(Hooks, OpenTestAndSaveBelowTheApplicationsFolder)
{
    t_List *list = &_BitmapBase.bitmaps;
    EXPECT_EQ(OpenedWidth(alpha, list), 8);
    EXPECT_EQ(OpenedWidth(beta, list), 16);
    EXPECT_EQ(OpenedWidth(nullptr, list), 4) << "without a state, below the system folder";
    EXPECT_EQ(ApplicationResourceExists(alpha, list, "pic", 0), 1);
    EXPECT_EQ(ApplicationResourceExists(alpha, list, "other", 0), 0);
    EXPECT_EQ(ApplicationResourceExists(nullptr, list, "pic", 0), 1);
    EXPECT_STREQ(_ResourceBase.systempath.text, (inttest::Sys(folder.string()) + "\\System\\").c_str())
        << "the shared root never moved";

    OpenApplicationResource(nullptr, list, "missing", 0, 77);
    EXPECT_EQ(_ExecBase.appopenmode, 77u) << "the mode word is kept";

    auto *b = reinterpret_cast<T_BITMAP *>(OpenApplicationResource(alpha, list, "pic", 0, 0));
    ASSERT_NE(b, nullptr);
    // The target folder comes from the state passed in, not from where the bitmap was loaded:
    // Alpha's picture, 8 wide, replaces Beta's, which was 16 wide. The bitmap is removed before
    // the next open, so the width checked there comes from the saved file.
    EXPECT_NE(SaveApplicationResource(beta, &b->resource), 0u);
    RemoveResource(&b->resource);
    EXPECT_EQ(OpenedWidth(beta, list), 8) << "saved over the second application's picture";

    const std::string root = inttest::Sys(folder.string()) + "\\";
    // ApplicationResourcePath ends a folder with a backslash, while AppMakePath leaves a file name
    // as it is.
    EXPECT_EQ(std::string(ApplicationResourcePath(beta, "Resources\\Scripts")),
              root + "Tools\\Beta\\Resources\\Scripts\\");
    EXPECT_EQ(std::string(AppMakePath(alpha, "Data\\car.ini")), root + "Alpha\\Data\\car.ini");
}

TEST_F(Hooks, TwoThreadsOpenFromTheirOwnFoldersWhileAThirdUsesTheRoot)
{
    // One list per thread: the lists themselves are not shared between threads.
    t_List lists[3];
    AddResourceList(&lists[0], "alpha bitmaps", nullptr, RT_BITMAP);
    AddResourceList(&lists[1], "beta bitmaps", nullptr, RT_BITMAP);
    AddResourceList(&lists[2], "plain bitmaps", nullptr, RT_BITMAP);
    std::atomic<int> ready{0};
    std::atomic<int> wrong[3] = {0, 0, 0};
    auto run = [&](int n, APPLICATION_STATE *state, uint16_t width) {
        // Start gate: the threads spin until the three of them have arrived, so that their loops
        // overlap.
        ready++;
        while (ready.load() < 3) {
        }
        for (int i = 0; i < 40; ++i) {
            // Without a state the thread calls plain OpenResource, which relies on the shared
            // system path. If a hook changed that path even for a moment, this thread could see a
            // width of 8 or 16 instead of 4.
            const uint16_t got = state != nullptr ? OpenedWidth(state, &lists[n]) : [&] {
                auto *b = reinterpret_cast<T_BITMAP *>(OpenResource(&lists[n], "pic", 0, 0));
                const uint16_t w = b != nullptr ? b->raster.width : 0;
                if (b != nullptr) {
                    RemoveResource(&b->resource);
                }
                return w;
            }();
            // Mismatches are counted here and checked after the joins. A failed open yields 0 and
            // so counts as wrong too.
            wrong[n] += got != width ? 1 : 0;
        }
    };
    std::thread a(run, 0, alpha, 8), b(run, 1, beta, 16), c(run, 2, nullptr, 4);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(wrong[0].load(), 0);
    EXPECT_EQ(wrong[1].load(), 0);
    EXPECT_EQ(wrong[2].load(), 0);
    // The lists live on this stack frame, so they are taken down before it ends, and after the
    // joins, when no thread uses them any more.
    for (t_List &l : lists) {
        SubResourceList(&l, 0);
    }
}

TEST_F(Hooks, BitmapTexturesOpenFromTheApplicationsFolder)
{
    if (_LimnerBase.display == nullptr) {
        GTEST_SKIP() << "no display";
    }
    T_TEXTURE *t = LoadBitmapTexture(beta, "pic", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 16) << "the 16-pixel picture of the application";
    RemoveResource(&t->resource);
}

}  // namespace
