#include "app/account/device_identity.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/testing/temp_home.h"

namespace kestro {
namespace {

TEST(DeviceIdentity, HashesTheMachineIdWithItsSalt) {
  testing::TempHome home;
  const auto write = [&](const char* name, const std::string& content) {
    std::ofstream(home.path() / name) << content;
    return home.path() / name;
  };
  // sha256("pw4n-hostsalt:0123456789abcdef0123456789abcdef")
  const std::string expected = "bc2988a259bdf2a881537ebd132b69137fa0895abf0024921447f5bca500d981";
  EXPECT_EQ(DeviceIdentity::identifierFromFiles({write("lower", "0123456789abcdef0123456789abcdef\n")}), expected);
  EXPECT_EQ(DeviceIdentity::identifierFromFiles({write("upper", "0123456789ABCDEF0123456789ABCDEF")}), expected);
  // The first file that holds an id wins; unreadable and malformed ones are passed over.
  EXPECT_EQ(DeviceIdentity::identifierFromFiles(
                {home.path() / "missing", write("short", "0123"), write("lower2", "0123456789abcdef0123456789abcdef")}),
            expected);
  EXPECT_EQ(DeviceIdentity::identifierFromFiles({write("zero", std::string(32, '0'))}), std::nullopt);
  EXPECT_EQ(DeviceIdentity::identifierFromFiles({write("bad", std::string(31, '0') + "g")}), std::nullopt);
  EXPECT_EQ(DeviceIdentity::identifierFromFiles({}), std::nullopt);

  const std::optional<std::string> mine = DeviceIdentity::hashedIdentifier();
  EXPECT_EQ(DeviceIdentity::hashedIdentifier(), mine);
  if (mine) {
    EXPECT_EQ(mine->size(), 64u);
    EXPECT_EQ(mine->find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestro
