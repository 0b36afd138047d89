// A small host window for the wizard's window tests: a form with a menu panel and a content
// panel that offers IMainCWHost (the main program's window offers the same), plus a page class
// that tests can give any layout.
#pragma once

#include <string>

#include "platform/ui/ui.h"
#include "tests/platform/uitest.h"
#include "windowkit/cw_unit.h"

namespace vxtest {

class TCWTestHost : public ui::Form, public IMainCWHost {
public:
    explicit TCWTestHost(ui::Component *owner) : ui::Form(owner)
    {
        ui::Binding b;
        b.field("pnlMenuContent", menu).field("pnlMainContent", content);
        load_json_text(R"({"class": "TCWTestHost", "name": "cwtesthost", "Caption": "Host",
            "Width": 1000, "Height": 620, "children": [
            {"type": "TPanel", "name": "pnlMenuContent", "Align": "alLeft", "Width": 230},
            {"type": "TPanel", "name": "pnlMainContent", "Align": "alClient"}]})",
                       b);
        OnMessage = [this](ui::Component *, int msg, std::intptr_t, std::intptr_t) {
            if (msg == 2025) {
                ICWWindow *w = GetMainCW();
                pagecaption = w ? w->GetCaptionText() : " ";
            }
        };
    }
    void PostRefresh() override
    {
        ++refreshes;
        ui::app().post_message(this, 2025);
    }
    ui::Container *GetMenuContainer() override { return menu; }
    ui::Container *GetMainContainer() override { return content; }

    ui::Panel *menu = nullptr, *content = nullptr;
    int refreshes = 0;
    std::string pagecaption;
};

// Window tests of the wizard: the host is the application's main form.
class CWTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        if (!g_have_display) return;
        host = new TCWTestHost(ui::app().root());
        ui::app().set_main_form(host);
        host->show();
        SetFunctionCW(nullptr);
        ClearCWParams();
        EndFunctionCW();
    }
    void TearDown() override
    {
        if (g_have_display) {
            EndFunctionCW();
            SetFunctionCW(nullptr);
        }
        UiTest::TearDown();
    }
    TCWTestHost *host = nullptr;
};

// A wizard page with a layout given as text.
class TCWTestPage : public TCWPage {
public:
    TCWTestPage(ui::Component *owner, const std::string &name, const std::string &children = "[]")
        : TCWPage(owner)
    {
        ui::Binding b;
        bindpage(b);
        b.on("FormCloseQuery", this, &TCWTestPage::FormCloseQuery);
        b.on("btnSelfCloseClick", this, &TCWTestPage::btnSelfCloseClick);
        load_json_text(R"({"class": ")" + name + R"(", "name": ")" + name + R"(", "Caption": ")" +
                           name +
                           R"(", "BorderStyle": "bsNone", "OnCreate": "FormCreate",
            "OnShow": "FormShow", "OnClose": "FormClose", "OnDestroy": "FormDestroy",
            "OnCloseQuery": "FormCloseQuery", "children": )" +
                           children + "}",
                       b);
    }
    void statusrefresh() override { ++refreshes; }
    bool isFunctionCW() override { return functionpage; }
    void FormCloseQuery(ui::Component *, bool &canclose) { canclose = mayclose; }
    void btnSelfCloseClick(ui::Component *) { close(); }

    bool mayclose = true;
    bool functionpage = false;
    int refreshes = 0;
};

}  // namespace vxtest
