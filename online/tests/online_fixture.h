// The exec pieces the online tests need: resources and scripts in a folder of the test's
// own, the log caught line by line, short time-outs, and the settings put back after.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "exec/execbase.h"
#include "exec/resources.h"
#include "exec/script.h"
#include "exec/tests/testing.h"
#include "online/online.h"

namespace onlinetest {

class OnlineTest : public testing::Test {
protected:
    exectest::fs::path dir;
    T_ONLINE_SETTINGS saved = _OnlineSettings;

    void SetUp() override
    {
        dir = exectest::UniqueTempFolder("online");
        InitResourceSystem(exectest::Sys(dir).c_str());
        AddScriptResourceHandler();
        exectest::CatchLog();
        _OnlineSettings.sockettimeout = 1000;
        _OnlineSettings.handshakeretry = 300;
        _OnlineBase.status = 0;
    }
    void TearDown() override
    {
        _OnlineSettings = saved;
        SetPrintfPipe(nullptr);
        CloseResourceSystem();
        exectest::RemoveTempFolder(dir);
    }
    static bool Logged(const std::string &text)
    {
        for (const std::string &line : exectest::gLog) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace onlinetest
