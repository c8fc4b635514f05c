/*
 * Pins the help text to its exact bytes, then checks two properties separately: that it names the
 * program's default target, and that each carriage return is followed by a line feed.
 */
#include "ui/help_text.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include "ui/presets.h"

namespace kvz::ui {
namespace {

// The whole help text, byte for byte (UTF-8 of the program's text).
TEST(HelpText, IsTheTwentyFourItemsWithTheirLineEnds) {
  // Literals are split after an escape such as \xa9 when the next letter is a hexadecimal digit:
  // in "\xa9c" the c would be read as part of the escape. Before a t, as in "d\xc3\xa9tecte", no
  // split is needed. Spelling, trailing blanks and the two bare line feeds count as well.
  const QByteArray expected =
      "K.V.Z. version 4. Orvatel\r\n"
      "\r\n"
      "Ce programme permet de suveiller la connexion internet en permanence (pings sur "
      "www.google.fr).\r\n"
      "Il d\xc3\xa9tecte et trace les d\xc3\xa9"
      "connexions intempestives.\r\n"
      "Pratique quand on est heureux possesseur d'une alicebox, freebox, 9box Bbox Dartybox "
      "livebox ou autre Bbox qui d\xc3\xa9"
      "connecte en permanence.\r\n"
      "Ca peut aider face \xc3\xa0 une Hotline un peu dure de la comprenette\r\n"
      "\r\n"
      "consulter le fichier kvz.log pour visualiser l'historique des d\xc3\xa9"
      "connexions (il se lit comme expliqu\xc3\xa9 ci-dessous)\r\n"
      "D\xc3\xa9marrage surveillance le \xc3\xa0 \r\n"
      "D\xc3\xa9"
      "connexion1 le \xc3\xa0 \r\n"
      "... \r\n"
      "D\xc3\xa9"
      "connexion n \r\n"
      "Arr\xc3\xaat surveillance le \xc3\xa0 \r\n"
      "\r\n"
      "\n\n"
      "Quelques petites astuces cependant: \r\n"
      "Attention au nom du serveur, certains serveurs comme www.microsoft.com refusent le "
      "Ping\r\n"
      "Eviter LocalHost/127.0.0.1 qui est trop rapide (quasiment 0 ms heureusement) voire "
      "m\xc3\xaame bloqu\xc3\xa9 par le pare-feu\r\n"
      "Eviter les sites au mauvais ping \r\n"
      "Faire des sauvegardes de KVZ.log pour pouvoir les exploiter avec Excel ou OpenOffice\r\n"
      "\r\n"
      "\r\n"
      "Quoi de neuf dans cette version 4 ?\r\n"
      "Le programme travaille maintenant en mode asynchrone (mode Asynchrone),\r\n"
      "les versions pr\xc3\xa9"
      "c\xc3\xa9"
      "dentes attendaient chaque r\xc3\xa9ponse en mode bloquant (mode Bloc).\r\n"
      "Les lags ont maintenant disparu\r\n";
  EXPECT_EQ(helpText().toUtf8(), expected);
}

// The text above has the server's name written out; this ties it to the constant, so changing the
// default target alone fails here.
TEST(HelpText, NamesTheDefaultTarget) {
  EXPECT_TRUE(helpText().contains(QStringLiteral("(pings sur ") + kDefaultTarget + ")."));
}

TEST(HelpText, HasNoBareCarriageReturn) {
  const QString text = helpText();
  // A carriage return as the very last character fails too, since mid then returns one character.
  // Bare line feeds are accepted.
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r') continue;
    EXPECT_EQ(text.mid(i, 2), QStringLiteral("\r\n")) << "at " << i;
  }
}

}  // namespace
}  // namespace kvz::ui
