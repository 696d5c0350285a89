// The Treerover's fixture for a walker window's page: the page a walker prints from (0, 0),
// read back as the recorded texts.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "intuition/tests/harness.h"
#include "limner/clip.h"
#include "limner/font.h"
#include "tools/treerover/tests/treerover_fixture.h"

namespace treerovertest {

class WalkerPageTest : public TreeroverTest {
protected:
    // The page print draws from (0, 0) in font mode 0, clipped to 640 by height, as its texts.
    template <typename Print>
    static std::string PrintedPage(int16_t height, Print print)
    {
        const uint32_t mode = _FontBase.mode;
        SetFontMode(0);
        PrepareTextBuffer();
        SetClip(0, 0, 640, height);
        print();
        SetFontMode(mode);
        return Texts();
    }
    // Texts and their positions of the last page.
    static std::vector<inttest::Recorded> Pieces()
    {
        std::vector<inttest::Recorded> out;
        for (const inttest::Recorded &r : inttest::RecordQueued()) {
            if (r.kind == inttest::Recorded::Text) {
                out.push_back(r);
            }
        }
        return out;
    }
    static std::string Texts()
    {
        std::string all;
        for (const inttest::Recorded &r : Pieces()) {
            all += r.text;
        }
        return all;
    }
    static bool Has(const std::string &page, const std::string &line) { return page.find(line) != std::string::npos; }
};

}  // namespace treerovertest
