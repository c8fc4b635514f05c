/*
 * Checks the text errorBoxText gives for a message: one table of cases feeds a single
 * parameterised test, which compares the result with the expected string. The last character
 * decides, and a full stop is added when its code is above that of '.', whatever its meaning as
 * punctuation.
 */
#include <gtest/gtest.h>

#include "ui/error_box.h"

namespace kvz::ui {
namespace {

struct ErrorTextCase {
  const char* name;
  const char* message;  // UTF-8
  const char* shown;
};

class ErrorBoxTextTest : public ::testing::TestWithParam<ErrorTextCase> {};

TEST_P(ErrorBoxTextTest, AddsAFullStopOnlyAfterCharactersThatComeAfterIt) {
  EXPECT_EQ(errorBoxText(QString::fromUtf8(GetParam().message)),
            QString::fromUtf8(GetParam().shown));
}

// '!' (0x21), ')' (0x29) and ',' (0x2C) sort before '.' (0x2E), so those messages stay as they
// are, while '/' (0x2F), ':' (0x3A), '?' (0x3F), digits and letters sort after it. A blank (0x20)
// counts as the last character too, and an empty message has none.
INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorBoxTextTest,
    ::testing::Values(
        ErrorTextCase{"EndsWithFullStop", "Fichier introuvable.", "Fichier introuvable."},
        ErrorTextCase{"EndsWithExclamation", "Attention !", "Attention !"},
        ErrorTextCase{"EndsWithLetter", "Accès au fichier refusé", "Accès au fichier refusé."},
        ErrorTextCase{"EndsWithAccentedLetter", "Fichier verrouillé", "Fichier verrouillé."},
        ErrorTextCase{"EndsWithDigit", "Erreur E/S 1013", "Erreur E/S 1013."},
        ErrorTextCase{"EndsWithColonAfterFullStop", "Adresse :", "Adresse :."},
        ErrorTextCase{"EndsWithQuestionMark", "Problème internet ?", "Problème internet ?."},
        ErrorTextCase{"EndsWithClosingBracket", "Erreur (code 5)", "Erreur (code 5)"},
        ErrorTextCase{"EndsWithBlank", "impossible de joindre le serveur  ",
                      "impossible de joindre le serveur  "},
        ErrorTextCase{"EndsWithComma", "un, deux,", "un, deux,"},
        ErrorTextCase{"EndsWithSlash", "kvz.log/", "kvz.log/."},
        ErrorTextCase{"EndsWithCharacterOutsideCodePage", "Flèche →", "Flèche →."},
        ErrorTextCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::ui
