// Fixture of the window tests: a display is needed (skipped without one), the responder is on
// and must have answered every box, exceptions reaching the application are collected, and
// every form is freed after the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "tests/support/testutil.h"

namespace vxtest {

class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_have_display) GTEST_SKIP() << "no display";
        ui::app().initialize();
        ui::Responder::instance().clear();
        ui::Responder::instance().enable(true);
        old_ = ui::app().set_exception_handler(
            [this](const std::exception &e) { exceptions.push_back(e.what()); });
    }
    void TearDown() override
    {
        if (!g_have_display) return;
        pump();
        ui::app().clear_forms();
        pump();
        EXPECT_EQ(ui::Responder::instance().unanswered(), 0) << "a box nobody answered";
        EXPECT_EQ(ui::Responder::instance().pending(), 0u) << "answers left over";
        ui::Responder::instance().clear();
        ui::app().set_exception_handler(old_);
    }
    // Handles pending events (a few rounds, so that idle work queued by idle work runs too).
    static void pump()
    {
        for (int i = 0; i < 5; ++i) ui::app().process_messages();
    }
    // Pumps until pred holds (bounded); returns pred().
    static bool wait_for(const std::function<bool()> &pred, int ms = 5000)
    {
        return ui::app().process_until(pred, ms);
    }
    std::vector<std::string> exceptions;

private:
    ui::Application::ExceptionHandler old_;
};

}  // namespace vxtest
