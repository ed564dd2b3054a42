/*
 * Checks two encodings of the system version the platform reports: a decimal one from
 * ZRUtils::OSXVersion and a packed hexadecimal one from VEK_AppUtils::getOSVersion. Each case
 * forces the version through an environment variable for one loop pass only. Unreadable or empty
 * text gives 0 in both encodings.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "services/VEK_AppUtils.h"
#include "services/ZRUtils.h"

namespace {

// Sets the system version the platform reports for the length of one scope.
class ForcedSystemVersion {
  public:
    // The last argument 1 overwrites any value left by an earlier case.
    explicit ForcedSystemVersion(const char* version) {
        ::setenv("OSTREL_SYSTEM_VERSION", version, 1);
    }
    ~ForcedSystemVersion() { ::unsetenv("OSTREL_SYSTEM_VERSION"); }
};

}  // namespace

TEST(SystemVersionEncodings, EncodedAndPackedForms) {
    struct Case {
        const char* version;
        int encoded;
        int packed;
    };
    for (const Case& c :
         {Case{"10.7.5", 100705, 0x1075}, Case{"10.10.2", 101002, 0x1092},
          Case{"10.6.8", 100608, 0x1068}, Case{"10.5", 100500, 0x1050}, Case{"9.2.1", 201, 0x0921},
          Case{"not a version", 0, 0}, Case{"", 0, 0}}) {
        ForcedSystemVersion forced(c.version);
        EXPECT_EQ(services::ZRUtils::OSXVersion(), c.encoded) << c.version;
        EXPECT_EQ(services::VEK_AppUtils::getOSVersion(), c.packed) << c.version;
    }
}

// With the variable cleared, both functions report the fixed values below rather than 0.
TEST(SystemVersionEncodings, LinuxBehavesAsAModernSystem) {
    ::unsetenv("OSTREL_SYSTEM_VERSION");
    EXPECT_EQ(services::ZRUtils::OSXVersion(), 100905);
    EXPECT_EQ(services::VEK_AppUtils::getOSVersion(), 0x1095);
}
