/*
 * Checks that UTF-8 text becomes Windows-1252 with one byte per character, and that a question
 * mark stands in for what has no byte there or is not valid UTF-8.
 */
#include "platform/cp1252.h"

#include <gtest/gtest.h>

namespace kvz::platform {
namespace {

struct Cp1252Case {
  friend void PrintTo(const Cp1252Case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::string utf8;
  std::string expected;
};

class Cp1252Test : public ::testing::TestWithParam<Cp1252Case> {};

TEST_P(Cp1252Test, ConvertsUtf8ToWindows1252Bytes) {
  EXPECT_EQ(utf8ToCp1252(GetParam().utf8), GetParam().expected);
}

// A four-byte character gives one question mark, not four. In the stray byte case \xE9 alone is
// replaced, and the conversion goes on with t and a valid é. The long text is 1,002 bytes in and
// 1,001 out, with the é at the very end to show that nothing is lost after a long run.
INSTANTIATE_TEST_SUITE_P(
    Texts, Cp1252Test,
    ::testing::Values(
        Cp1252Case{"Ascii", "Disque plein", "Disque plein"}, Cp1252Case{"Empty", "", ""},
        Cp1252Case{"FrenchAccents", "Démarrage à Arrêt", "D\xE9marrage \xE0 Arr\xEAt"},
        Cp1252Case{"EuroSignHasItsWindowsByte", "\xE2\x82\xAC", "\x80"},
        Cp1252Case{"CurlyQuotesHaveWindowsBytes", "\xE2\x80\x9Cx\xE2\x80\x9D", "\x93x\x94"},
        Cp1252Case{"MissingCharacterBecomesQuestionMark", "a\xE2\x9C\x93z", "a?z"},
        Cp1252Case{"MissingFourByteCharacterBecomesOneQuestionMark", "a\xF0\x9F\x98\x80z", "a?z"},
        Cp1252Case{"SeveralMissingCharacters", "\xCE\xA9\xCE\xA9", "??"},
        Cp1252Case{"StrayByteBecomesQuestionMark", "a\xE9t\xC3\xA9", "a?t\xE9"},
        Cp1252Case{"CutSequenceAtTheEnd", "ab\xC3", "ab?"},
        Cp1252Case{"LongTextCrossesTheConversionBuffer", std::string(1000, 'e') + "é",
                   std::string(1000, 'e') + "\xE9"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::platform
