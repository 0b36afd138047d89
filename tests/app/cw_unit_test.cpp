// The wizard state of the child-window framework.
#include <gtest/gtest.h>

#include "windowkit/cw_unit.h"

namespace {
// Class records that carry only a name are enough for the parameter store and the registry.
const RCWClass kpagea{"TDI_testa", nullptr, nullptr};
const RCWClass kpageb{"TDI_testb", nullptr, nullptr};
}  // namespace

TEST(CWState, ParameterStore)
{
    // The store is shared by all tests, so it is cleared first.
    ClearCWParams();
    EXPECT_EQ(GetCWParam(&kpagea, "never"), "");
    SetCWParam(&kpagea, "aktion", "1");
    SetCWParam(&kpageb, "aktion", "2");
    EXPECT_EQ(GetCWParam(&kpagea, "aktion"), "1");
    EXPECT_EQ(GetCWParam(&kpageb, "aktion"), "2");
    // Names compare without regard to case; setting again replaces.
    SetCWParam(&kpagea, "AKTION", "3");
    EXPECT_EQ(GetCWParam(&kpagea, "aktion"), "3");
    EXPECT_EQ(GetCWParam(&kpagea, "Aktion"), "3");
    // Values may hold "=".
    SetCWParam(&kpagea, "bestand1", "/a=b/c.Bestand");
    EXPECT_EQ(GetCWParam(&kpagea, "bestand1"), "/a=b/c.Bestand");
    ClearCWParams();
    EXPECT_EQ(GetCWParam(&kpagea, "aktion"), "");
    EXPECT_EQ(GetCWParam(&kpageb, "aktion"), "");
}

TEST(CWState, FunctionClassAndRegistry)
{
    // Resets the shared function class before the checks.
    SetFunctionCW(nullptr);
    EXPECT_EQ(GetFunctionCW(), nullptr);
    SetFunctionCW(&kpageb);
    EXPECT_EQ(GetFunctionCW(), &kpageb);
    SetFunctionCW(nullptr);
    EXPECT_FALSE(IsFunctionRunning());

    EXPECT_EQ(FindCWClass("TDI_testa"), nullptr);
    RegisterCWClass(&kpagea);
    EXPECT_EQ(FindCWClass("TDI_testa"), &kpagea);
    // Class look-up, unlike parameter names, does not ignore case.
    EXPECT_EQ(FindCWClass("tdi_testa"), nullptr);
}
