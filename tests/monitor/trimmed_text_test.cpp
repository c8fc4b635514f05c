/*
 * Checks that withoutOuterControls strips characters with codes up to 32, blanks included, from
 * both ends of a text and leaves the inside alone.
 */
#include "monitor/trimmed_text.h"

#include <gtest/gtest.h>

namespace kvz::monitor {
namespace {

struct TrimCase {
  const char* name;
  QString typed;
  QString kept;
};

class WithoutOuterControlsTest : public ::testing::TestWithParam<TrimCase> {};

// QString compares a null and an empty string as equal, so the all-blank and empty cases do not
// tell which of the two comes back.
TEST_P(WithoutOuterControlsTest, RemovesCharactersBelow33FromBothEndsOnly) {
  EXPECT_EQ(withoutOuterControls(GetParam().typed), GetParam().kept);
}

// Trimming stops at the first character of code 33 or more: \x7f (127) and the non-breaking space
// (160) stay, though the \x1f after \x7f goes.
INSTANTIATE_TEST_SUITE_P(
    Typed, WithoutOuterControlsTest,
    ::testing::Values(
        TrimCase{"BlanksAroundAddress", QStringLiteral(" 192.168.1.1 "),
                 QStringLiteral("192.168.1.1")},
        TrimCase{"TabsAndLineBreaks", QStringLiteral("\t\r\nwww.google.fr\r\n"),
                 QStringLiteral("www.google.fr")},
        TrimCase{"OtherControlCharacters", QString::fromUtf16(u"\x01\x1fhost\x7f\x1f"),
                 QString::fromUtf16(u"host\x7f")},
        TrimCase{"InnerBlanksKept", QStringLiteral("  a b  "), QStringLiteral("a b")},
        TrimCase{"BlanksOnly", QStringLiteral("   \t "), QString()},
        TrimCase{"Empty", QString(), QString()},
        TrimCase{"NonBreakingSpaceKept", QString::fromUtf16(u"\u00a0h\u00e9te"),
                 QString::fromUtf16(u"\u00a0h\u00e9te")},
        TrimCase{"NothingToTrim", QStringLiteral("LocalHost"), QStringLiteral("LocalHost")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::monitor
