// Set-up parameters: the VDI constructor, the mode invariant, the accessors' checks, the
// enumerations and the folder names made of them.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuorelAppSetup/AppSetup.h"
#include "QuorelAppSetup/AppSetupParams.h"
#include "Utils/UtilsTestHelpers.h"

using AppUtils::QuorelAppMode;
using QuorelAppSetup::AppSetupParams;
using QuorelAppSetup::BridgeType;
using QuorelAppSetup::VdiMode;
using UtilsTest::AssertText;

namespace
{
    // Checks the parameter object on its own, with no configuration or set-up behind it. A mode
    // goes together with at most one of two optional types: VDI modes carry a VDI mode, Bridge a
    // bridge type, and Zodezuzad neither. The constructor and the two factory functions yield only
    // matching pairs, so the death tests reach a broken state by writing the public fields
    // afterwards and calling AssertInvalidState.
    AppSetupParams Vdi(QuorelAppMode mode, VdiMode::EnumType vdi)
    {
        return AppSetupParams(L"config.ini", L"Company", L"Product", mode, vdi, "/base");
    }

    // The condition's text as the failed assertion reports it; a change to the condition has to be
    // repeated here. The three alternatives exclude one another by mode.
    const char* const c_invariant =
        "( m_appMode == QuorelAppMode::Zodezuzad && !m_bridgeType && !m_vdiMode ) || "
        "( m_appMode == QuorelAppMode::Bridge && m_bridgeType && !m_vdiMode ) || "
        "( IsVdi() && m_vdiMode && !m_bridgeType )";
}

TEST(AppSetupParamsTest, ParametersOfEachMode)
{
    const AppSetupParams plugin = Vdi(QuorelAppMode::VdiModule, VdiMode::VMware);
    EXPECT_TRUE(plugin.IsVdi());
    EXPECT_EQ(plugin.GetVdiMode(), VdiMode::VMware);
    // Unset, which is not the same as holding BridgeType::None.
    EXPECT_FALSE(plugin.m_bridgeType);
    EXPECT_EQ(plugin.m_appDataName, L"");
    EXPECT_EQ(plugin.m_companyName, L"Company");
    EXPECT_EQ(plugin.m_basePath, "/base");

    // NonActive is a VDI mode all the same.
    const AppSetupParams corvane = Vdi(QuorelAppMode::VdiModuleCorvane, VdiMode::NonActive);
    EXPECT_EQ(corvane.GetVdiMode(), VdiMode::NonActive);
    const AppSetupParams copy = corvane;
    EXPECT_EQ(copy.m_appMode, QuorelAppMode::VdiModuleCorvane);
    EXPECT_EQ(copy.GetVdiMode(), VdiMode::NonActive);
    EXPECT_EQ(copy.m_productName, L"Product");

    const AppSetupParams bridge = AppSetupParams::Bridge(L"", L"Data", BridgeType::Mapi32, "/base");
    EXPECT_FALSE(bridge.IsVdi());
    EXPECT_EQ(bridge.GetBridgeType(), BridgeType::Mapi32);
    EXPECT_FALSE(bridge.m_vdiMode);
    EXPECT_EQ(bridge.m_appDataName, L"Data");

    const AppSetupParams main = AppSetupParams::Zodezuzad(L"custom.ini", L"", "/base");
    EXPECT_FALSE(main.m_bridgeType || main.m_vdiMode);
    EXPECT_EQ(main.m_configFileName, L"custom.ini");
}

TEST(AppSetupParamsTest, EnumerationsAndFolderNames)
{
    // The lists are compared in order, so moving a value fails here as well as renaming one.
    EXPECT_EQ(BvMeta::SmartEnumValues(BridgeType()),
              (std::vector<std::string>{"None", "HbRestarter", "Mapi32", "Mapi64", "PlantronicsHeadset", "JabraHeadset"}));
    EXPECT_EQ(BvMeta::SmartEnumValues(VdiMode()), (std::vector<std::string>{"NonActive", "Citrix", "VMware"}));
    EXPECT_EQ(BvMeta::SmartEnumValues(QuorelAppSetup::SslValidationMode()),
              (std::vector<std::string>{"Disabled", "Forced", "Default"}));
    // Counted from 0: NonActive is 0, Citrix 1, VMware 2.
    EXPECT_EQ(VdiMode(VdiMode::VMware).CastToInt(), 2);

    EXPECT_EQ(QuorelAppSetup::VdiPaths::GetVdiRelativePathByType(VdiMode::VMware), L"VMware");
    EXPECT_EQ(QuorelAppSetup::VdiPaths::GetVdiRelativePathByType(VdiMode::Citrix), L"Citrix");
    EXPECT_EQ(QuorelAppSetup::BridgePaths::GetBridgeRelativePathByType(BridgeType::Mapi32), L"Mapi32");
}

TEST(AppSetupParamsDeathTest, BrokenContractsAreFatal)
{
    // This constructor takes VDI modes only; the other two modes have their factory functions.
    EXPECT_DEATH(Vdi(QuorelAppMode::Zodezuzad, VdiMode::VMware), AssertText("IsVdi()"));
    EXPECT_DEATH(Vdi(QuorelAppMode::Bridge, VdiMode::VMware), AssertText("IsVdi()"));
    // Bridge with type None is a valid object, since the type is set; it is GetVdiMode that
    // refuses the mode.
    EXPECT_DEATH(AppSetupParams::Bridge(L"", L"", BridgeType::None, "/").GetVdiMode(), AssertText("IsVdi()"));
    EXPECT_DEATH(Vdi(QuorelAppMode::VdiModule, VdiMode::VMware).GetBridgeType(),
                 AssertText("m_appMode == QuorelAppMode::Bridge"));
    // NonActive and None have no folder name, so a caller has to sort them out before asking.
    EXPECT_DEATH(QuorelAppSetup::VdiPaths::GetVdiRelativePathByType(VdiMode::NonActive),
                 AssertText("t != VdiMode::NonActive"));
    EXPECT_DEATH(QuorelAppSetup::BridgePaths::GetBridgeRelativePathByType(BridgeType::None),
                 AssertText("t != BridgeType::None"));
    // VdiMode has three values, so the valid indexes are 0 to 2 and 3 is the first one outside.
    EXPECT_DEATH(VdiMode().SetValueIndex(3), AssertText("RawInfo().IsValidIndex(val)"));

    AppSetupParams both = Vdi(QuorelAppMode::VdiModule, VdiMode::VMware);
    // Now both types are set: the first two alternatives fail on the mode, the third on
    // !m_bridgeType.
    both.m_bridgeType = BridgeType::Mapi64;
    EXPECT_DEATH(both.AssertInvalidState(), AssertText(c_invariant));
    AppSetupParams badMode = Vdi(QuorelAppMode::VdiModule, VdiMode::VMware);
    // The VDI mode is still set, but 4 is none of the modes the alternatives accept, so all three
    // fail.
    badMode.m_appMode = static_cast<QuorelAppMode>(4);
    EXPECT_DEATH(badMode.AssertInvalidState(), AssertText(c_invariant));
}
