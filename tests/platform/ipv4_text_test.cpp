/*
 * Checks the conversion of IPv4 text to a 32-bit address by turning each accepted text back into
 * dotted form and comparing that with the four-part spelling. Rejected texts carry an empty
 * expected string, so one test body serves both outcomes. A separate case looks at the bytes in
 * memory, which the round trip alone would not pin down.
 */
#include "platform/ipv4_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kvz::platform {
namespace {

struct ParseCase {
  const char* name;
  std::string text;
  std::string dotted;  // empty: not a dotted address
};

class DottedAddressText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DottedAddressText, ParsesLikeTheSocketLibrary) {
  const std::uint32_t address = inetAddr(GetParam().text);
  if (GetParam().dotted.empty()) {
    EXPECT_EQ(address, kInaddrNone);
  } else {
    ASSERT_NE(address, kInaddrNone);
    EXPECT_EQ(inetNtoa(address), GetParam().dotted);
  }
}

// The last part fills all the bytes left over: in 192.168.257 it covers two, and 257 = 1 * 256 + 1
// gives 1.1. As a single part, 16909060 is 0x01020304.
INSTANTIATE_TEST_SUITE_P(
    Texts, DottedAddressText,
    ::testing::Values(
        ParseCase{"FourParts", "192.168.1.1", "192.168.1.1"},
        ParseCase{"ThreeParts", "192.168.257", "192.168.1.1"},
        ParseCase{"TwoParts", "10.1", "10.0.0.1"}, ParseCase{"OnePart", "16909060", "1.2.3.4"},
        ParseCase{"Hexadecimal", "0x7f.0.0.1", "127.0.0.1"},
        ParseCase{"Octal", "010.0.0.1", "8.0.0.1"}, ParseCase{"Zero", "0.0.0.0", "0.0.0.0"},
        ParseCase{"LimitedBroadcastLooksLikeFailure", "255.255.255.255", ""},
        ParseCase{"Empty", "", ""}, ParseCase{"HostName", "www.example.test", ""},
        ParseCase{"FiveParts", "1.2.3.4.5", ""}, ParseCase{"PartTooLarge", "256.1.1.1", ""},
        ParseCase{"TrailingDot", "1.2.3.4.", ""}, ParseCase{"Negative", "-1.2.3.4", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DottedAddressText, NetworkByteOrder) {
  const std::uint32_t address = inetAddr("1.2.3.4");
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[3], 4);
}

}  // namespace
}  // namespace kvz::platform
