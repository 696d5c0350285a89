// The launcher tests' room: a settings store in a temporary folder (XDG_CONFIG_HOME points
// there), a current folder of the test's own, and a fresh settings object with the key
// path and version of the build.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "exec/files.h"
#include "exec/tests/testing.h"
#include "launcher/launcher.h"
#include "platform/settings.h"

namespace launchertest {

namespace fs = std::filesystem;

class LauncherRoom : public testing::Test {
protected:
    fs::path dir;                // the test's own folder
    fs::path config;             // XDG_CONFIG_HOME
    fs::path current;            // the current folder of the test
    std::string keptConfig;
    bool hadConfig = false;
    char keptCurrent[512] = {};

    void SetUp() override
    {
        dir = exectest::UniqueTempFolder("launcher");
        config = dir / "config";
        current = dir / "current folder";
        fs::create_directories(config);
        fs::create_directories(current);
        if (const char *old = std::getenv("XDG_CONFIG_HOME")) {
            hadConfig = true;
            keptConfig = old;
        }
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ASSERT_TRUE(GetCurrentPath(keptCurrent, sizeof(keptCurrent)));
        ASSERT_TRUE(SetCurrentPath(current.c_str()));
        InitLauncherSettings(&_LauncherSettings);
        FindInstallationAndVersion(&_LauncherSettings);
    }
    void TearDown() override
    {
        FreeLauncherSettings(&_LauncherSettings);
        SetCurrentPath(keptCurrent);
        if (hadConfig) {
            setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        exectest::RemoveTempFolder(dir);
    }
    fs::path SettingsFile() const { return config / "zvx" / LAUNCHER_SETTINGS_FILE; }
    // The current folder as the settings hold it: system form, trailing backslash.
    static std::string CurrentFolderText()
    {
        char folder[512];
        GetCurrentFolder(folder, sizeof(folder));
        return folder;
    }
    // Frees the object and builds it anew, as the next start of the program would.
    void Restart()
    {
        FreeLauncherSettings(&_LauncherSettings);
        InitLauncherSettings(&_LauncherSettings);
        FindInstallationAndVersion(&_LauncherSettings);
    }
};

}  // namespace launchertest
