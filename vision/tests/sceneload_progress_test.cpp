// The scene loader's progress hook over a real 3D Studio file of Debian's collection: 0
// first, 100 last, never backwards, on the loader's own thread.
#include <gtest/gtest.h>

#include <thread>
#include <vector>
#include "sceneload_fixture.h"

namespace {

using namespace sceneloadtest;

// Loads one real model with a progress hook installed in _VisionBase, then checks what the hook
// heard. The address of a T_HEARD travels as the integer progressdata, and HearProgress casts it
// back and appends each percentage. The loading thread's id has to be stored before the load,
// since every call compares against it.
struct T_HEARD {
    std::vector<uint32_t> percents;
    std::thread::id thread;
    bool otherthread = false;
};

void HearProgress(uintptr_t data, uint32_t percent)
{
    auto *heard = reinterpret_cast<T_HEARD *>(data);
    heard->percents.push_back(percent);
    // One call from another thread leaves this true, whatever the later calls do.
    heard->otherthread |= std::this_thread::get_id() != heard->thread;
}

class SceneLoadProgressTest : public SceneLoadTest {};

TEST_F(SceneLoadProgressTest, TheHookHearsZeroFirstAndAHundredLast)
{
    const fs::path models = "/usr/share/assimp/models/3DS";
    if (!fs::exists(models / "test1.3ds")) {
        GTEST_SKIP() << "install assimp-testmodels for the real 3D Studio files";
    }
    fs::copy_file(models / "test1.3ds", root / "test1.3ds", fs::copy_options::overwrite_existing);
    T_HEARD heard;
    heard.thread = std::this_thread::get_id();
    _VisionBase.progress = HearProgress;
    _VisionBase.progressdata = reinterpret_cast<uintptr_t>(&heard);
    ASSERT_NE(Open(root / "test1.3ds", LOADF_MAPS), nullptr);
    // Only the hook is cleared; heard keeps its list, so the second load below can be checked by
    // an unchanged count.
    _VisionBase.progress = nullptr;
    ASSERT_GE(heard.percents.size(), 3u) << "a start, each object built, the end";
    EXPECT_EQ(heard.percents.front(), 0u);
    EXPECT_EQ(heard.percents.back(), 100u);
    for (size_t i = 1; i < heard.percents.size(); i++) {
        EXPECT_GE(heard.percents[i], heard.percents[i - 1]) << "call " << i;
        EXPECT_LE(heard.percents[i], 100u);
    }
    EXPECT_FALSE(heard.otherthread);

    const size_t calls = heard.percents.size();
    Close();
    ASSERT_NE(Open(root / "test1.3ds", LOADF_MAPS), nullptr);
    EXPECT_EQ(heard.percents.size(), calls) << "without a hook nothing is called";
}

}  // namespace
