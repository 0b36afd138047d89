// Pages in the host's containers: creation, replacement, refusal, look-up by class, the
// running mark, and a page that closes itself in its own handler.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/app/cw_unit_testhost.h"

using vxtest::TCWTestPage;

namespace {

// The base page class for the look-up tests, with its name given in cwclassname.
struct TPageA : TCWTestPage {
    static constexpr const char *cwclassname = "TPageA";
    explicit TPageA(ui::Component *o, const std::string &n = "TPageA") : TCWTestPage(o, n) {}
};
// Derived from TPageA, so a TPageA2 page also counts as a TPageA page.
struct TPageA2 : TPageA {
    static constexpr const char *cwclassname = "TPageA2";
    explicit TPageA2(ui::Component *o) : TPageA(o, "TPageA2") {}
};
struct TPageB : TCWTestPage {
    static constexpr const char *cwclassname = "TPageB";
    explicit TPageB(ui::Component *o)
        : TCWTestPage(o, "TPageB",
                      R"([{"type": "TButton", "name": "btnSelfClose", "Caption": "x",
                           "OnClick": "btnSelfCloseClick"}])")
    {
        // Makes isFunctionCW() return true for this page.
        functionpage = true;
    }
};
// Throws from its constructor, so its creation always fails.
struct TPageBroken : TCWTestPage {
    static constexpr const char *cwclassname = "TPageBroken";
    explicit TPageBroken(ui::Component *o) : TCWTestPage(o, "TPageBroken")
    {
        throw std::runtime_error("kaputt");
    }
};

}  // namespace

class CWPages : public vxtest::CWTest {
protected:
    // Gives the page held by the content panel as T, or nullptr when there is no page or it is of
    // another class.
    template <class T> T *page() { return dynamic_cast<T *>(getcontainerform(host->content)); }
};

TEST_F(CWPages, SameClassKeepsThePageOtherClassReplacesIt)
{
    CreateMainCW(CWClassOf<TPageA>());
    TPageA *a = page<TPageA>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->parent(), host->content);
    EXPECT_EQ(a->align(), ui::Align::Client);
    // Asking again for the class that is shown keeps the same instance and adds no second page.
    CreateMainCW(CWClassOf<TPageA>());
    EXPECT_EQ(page<TPageA>(), a);
    EXPECT_EQ(host->content->components().size(), 1u);

    CreateMainCW(CWClassOf<TPageB>());
    // The caption is set by the message that PostRefresh posts, so the queue must run first.
    pump();
    EXPECT_NE(page<TPageB>(), nullptr);
    EXPECT_EQ(host->content->components().size(), 1u);
    EXPECT_EQ(host->pagecaption, "TPageB");
    EXPECT_TRUE(exceptions.empty());
}

TEST_F(CWPages, RefusingCloseQueryBlocksCreation)
{
    CreateMainCW(CWClassOf<TPageA>());
    TPageA *a = page<TPageA>();
    // FormCloseQuery now refuses, so neither a replacement nor a close can take the page away.
    a->mayclose = false;
    CreateMainCW(CWClassOf<TPageB>());
    EXPECT_EQ(page<TPageA>(), a);
    EXPECT_EQ(page<TPageB>(), nullptr);
    CloseMainCW();
    EXPECT_EQ(page<TPageA>(), a);
    a->mayclose = true;
    CloseMainCW();
    // The closed page is gone after the queue has run.
    pump();
    EXPECT_EQ(GetMainCW(), nullptr);
}

TEST_F(CWPages, GetMainCWByClassAndDerivedClass)
{
    EXPECT_EQ(GetMainCW(), nullptr);
    CreateMainCW(CWClassOf<TPageA2>());
    EXPECT_NE(GetMainCW(), nullptr);
    EXPECT_NE(GetMainCW(CWClassOf<TPageA>()), nullptr);
    EXPECT_NE(GetMainCW(CWClassOf<TPageA2>()), nullptr);
    EXPECT_EQ(GetMainCW(CWClassOf<TPageB>()), nullptr);
    // The derived page is a page of the base class: it stays.
    ICWWindow *a2 = GetMainCW();
    // Asking for the base class while the derived page is shown leaves that page in place.
    CreateMainCW(CWClassOf<TPageA>());
    EXPECT_EQ(GetMainCW(), a2);
    // A page of the base class is not a page of the derived class.
    CreateMainCW(CWClassOf<TPageB>());
    CreateMainCW(CWClassOf<TPageA>());
    pump();
    EXPECT_EQ(GetMainCW(CWClassOf<TPageA2>()), nullptr);
    EXPECT_NE(GetMainCW(CWClassOf<TPageA>()), nullptr);
    EXPECT_EQ(host->content->components().size(), 1u);
}

TEST_F(CWPages, RunningMarkDisablesMenuAndPage)
{
    CreateMenuCW(CWClassOf<TPageA>());
    CreateMainCW(CWClassOf<TPageB>());
    ICWWindow *m = GetMenuCW();
    ICWWindow *c = GetMainCW();
    ASSERT_TRUE(m && c);
    BeginFunctionCW();
    EXPECT_TRUE(IsFunctionRunning());
    // The running mark disables both the menu page and the content page, and EndFunctionCW enables
    // them again.
    EXPECT_FALSE(m->GetEnabled());
    EXPECT_FALSE(c->GetEnabled());
    EndFunctionCW();
    EXPECT_FALSE(IsFunctionRunning());
    EXPECT_TRUE(m->GetEnabled());
    EXPECT_TRUE(c->GetEnabled());

    auto *mp = dynamic_cast<TPageA *>(getcontainerform(host->menu));
    auto *cp = page<TPageB>();
    const int before = mp->refreshes + cp->refreshes, hostbefore = host->refreshes;
    RefreshAllCW();
    // RefreshAllCW calls statusrefresh once on each page and PostRefresh once on the host.
    EXPECT_EQ(mp->refreshes + cp->refreshes, before + 2);
    EXPECT_EQ(host->refreshes, hostbefore + 1);
}

TEST_F(CWPages, CreationErrorsAreRaisedWithTheClassName)
{
    try {
        CreateMainCW(CWClassOf<TPageBroken>());
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        // The error text is "CreateCW() ", then the class name, then the original message.
        EXPECT_EQ(std::string(e.what()), "CreateCW() TPageBroken kaputt");
    }
    // A factory that returns nullptr gives the error text without a suffix.
    static const RCWClass none{"TNothing", [](ui::Component *) -> ui::Form * { return nullptr; },
                               [](const ui::Component *) { return false; }};
    try {
        CreateMainCW(&none);
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "CreateCW() TNothing");
    }
    // A null class does nothing and raises nothing.
    CreateMainCW(nullptr);
    EXPECT_EQ(GetMainCW(), nullptr);
}

// Under ASan: the page is unparented at once and freed from the idle loop after its handler.
TEST_F(CWPages, PageClosesItselfInItsOwnHandler)
{
    CreateMainCW(CWClassOf<TPageB>());
    auto *b = page<TPageB>();
    ASSERT_NE(b, nullptr);
    auto *btn = dynamic_cast<ui::Button *>(b->find_component("btnSelfClose"));
    ASSERT_NE(btn, nullptr);
    btn->click();
    // The page stops counting as the main page at once, inside its own click handler.
    EXPECT_EQ(GetMainCW(), nullptr);
    pump();
    // It leaves the panel only after the queue has run. The caption then falls back to " ".
    EXPECT_EQ(host->content->components().size(), 0u);
    EXPECT_EQ(host->pagecaption, " ");
    EXPECT_TRUE(exceptions.empty());
}

TEST_F(CWPages, NothingWithoutAHost)
{
    // With no main form there is no host, so the page calls do nothing, while the running mark is
    // still kept.
    ui::app().set_main_form(nullptr);
    CreateMainCW(CWClassOf<TPageA>());
    CreateMenuCW(CWClassOf<TPageA>());
    EXPECT_EQ(GetMainCW(), nullptr);
    EXPECT_EQ(GetMenuCW(), nullptr);
    RefreshAllCW();
    BeginFunctionCW();
    EXPECT_TRUE(IsFunctionRunning());
    EndFunctionCW();
    EXPECT_EQ(host->content->components().size(), 0u);
    // Puts the host back as the main form.
    ui::app().set_main_form(host);
}
