// Fixture of the tag editor's window tests: the window made fresh for each test (`ed`).
#pragma once

#include "tageditor/tageditor_unit.h"
#include "tests/platform/uitest.h"

namespace tagedtest {

class TageditorTest : public vxtest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        if (IsSkipped()) return;
        ed = ui::app().create_form<TTageditor>();
    }
    TTageditor *ed = nullptr;
};

}  // namespace tagedtest
