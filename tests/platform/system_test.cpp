/*
 * Checks the system information functions. The reported version must match the major and minor
 * numbers at the start of uname's kernel release. The zone action policy is read from a dword or
 * four-byte binary value in the user hive, and it falls back to disallow when that value is
 * missing or set only in the machine hive.
 */
#include "platform/registry/registry.h"
#include "platform/system/system_info.h"
#include "platform_test_env.h"

#include <sys/utsname.h>

namespace {

using platform_test::PlatformTest;
namespace reg = platform::registry;
namespace sys = platform::system;

using SystemInfoTest = PlatformTest;

const char* const kTrustedZone = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2";

TEST_F(SystemInfoTest, VersionIsTheKernelsMajorMinor) {
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    sys::Version version = sys::systemVersion();
    // Compares "major.minor." with a prefix of the release of the same length, for example "6.8."
    // against the start of "6.8.0".
    EXPECT_EQ(std::to_string(version.major) + "." + std::to_string(version.minor) + ".",
              std::string(names.release)
                  .substr(0, std::to_string(version.major).size() + std::to_string(version.minor).size() + 2));
    EXPECT_GE(version.major, 3);
}

TEST_F(SystemInfoTest, ZonePolicyComesFromTheUserHive) {
    EXPECT_EQ(sys::zoneActionPolicy(sys::URLZONE_TRUSTED, sys::URLACTION_LOWRIGHTS), sys::URLPOLICY_DISALLOW);

    ASSERT_TRUE(reg::setDword(reg::Hive::CurrentUser, kTrustedZone, "2500", 0));
    EXPECT_EQ(sys::zoneActionPolicy(sys::URLZONE_TRUSTED, sys::URLACTION_LOWRIGHTS), 0u);
    // Zone 3 has no value set, so it still gives disallow.
    EXPECT_EQ(sys::zoneActionPolicy(3, sys::URLACTION_LOWRIGHTS), sys::URLPOLICY_DISALLOW);

    reg::Value bytes;
    bytes.type = reg::ValueType::Binary;
    bytes.bytes = {1, 0, 0, 0};
    ASSERT_TRUE(reg::setValue(reg::Hive::CurrentUser, kTrustedZone, "2500", bytes));
    EXPECT_EQ(sys::zoneActionPolicy(sys::URLZONE_TRUSTED, sys::URLACTION_LOWRIGHTS), 1u);

    ASSERT_TRUE(reg::setString(reg::Hive::CurrentUser, kTrustedZone, "2500", "low"));
    // A string value gives no policy at all, not the disallow default.
    EXPECT_FALSE(sys::zoneActionPolicy(sys::URLZONE_TRUSTED, sys::URLACTION_LOWRIGHTS));

    // The machine hive is not where the user's zone settings live.
    ASSERT_TRUE(reg::deleteValue(reg::Hive::CurrentUser, kTrustedZone, "2500"));
    // A dword in the machine hive is ignored, so the policy stays at disallow.
    ASSERT_TRUE(reg::setDword(reg::Hive::LocalMachine, kTrustedZone, "2500", 0));
    EXPECT_EQ(sys::zoneActionPolicy(sys::URLZONE_TRUSTED, sys::URLACTION_LOWRIGHTS), sys::URLPOLICY_DISALLOW);
}

}  // namespace
