/*
 * Builds the French help text from two lists of lines, adding the line ends itself, so the entries
 * hold none. The default target and the example of a host refusing pings come from the presets,
 * and the text follows them when they change.
 */
#include "ui/help_text.h"

#include <QStringList>

#include "ui/presets.h"

namespace kvz::ui {

QString helpText() {
  const QString crlf = QStringLiteral("\r\n");
  // Each entry is one line and an empty QString a blank one. Adjacent literals without a comma
  // between them join into a single line, so a comma added or lost there changes the line breaks.
  const QStringList beforeTips = {
      QStringLiteral("K.V.Z. version 4. Orvatel"),
      QString(),
      QStringLiteral("Ce programme permet de suveiller la connexion internet en permanence (pings "
                     "sur ") +
          kDefaultTarget + QStringLiteral(")."),
      QStringLiteral("Il détecte et trace les déconnexions intempestives."),
      QStringLiteral("Pratique quand on est heureux possesseur d'une alicebox, freebox, 9box Bbox "
                     "Dartybox livebox ou autre Bbox qui déconnecte en permanence."),
      QStringLiteral("Ca peut aider face à une Hotline un peu dure de la comprenette"),
      QString(),
      QStringLiteral("consulter le fichier kvz.log pour visualiser l'historique des déconnexions "
                     "(il se lit comme expliqué ci-dessous)"),
      QStringLiteral("Démarrage surveillance le à "),
      QStringLiteral("Déconnexion1 le à "),
      QStringLiteral("... "),
      QStringLiteral("Déconnexion n "),
      QStringLiteral("Arrêt surveillance le à "),
      QString(),
  };
  const QStringList tips = {
      QStringLiteral("Quelques petites astuces cependant: "),
      QStringLiteral("Attention au nom du serveur, certains serveurs comme ") + kPingRefusingHost +
          QStringLiteral(" refusent le Ping"),
      QStringLiteral("Eviter LocalHost/127.0.0.1 qui est trop rapide (quasiment 0 ms "
                     "heureusement) voire même bloqué par le pare-feu"),
      QStringLiteral("Eviter les sites au mauvais ping "),
      QStringLiteral("Faire des sauvegardes de KVZ.log pour pouvoir les exploiter avec Excel ou "
                     "OpenOffice"),
      QString(),
      QString(),
      QStringLiteral("Quoi de neuf dans cette version 4 ?"),
      QStringLiteral("Le programme travaille maintenant en mode asynchrone (mode Asynchrone),"),
      QStringLiteral("les versions précédentes attendaient chaque réponse en mode bloquant (mode "
                     "Bloc)."),
      QStringLiteral("Les lags ont maintenant disparu"),
  };
  QString text;
  // The line end follows every entry instead of separating them, so the text also finishes with CR
  // LF.
  for (const QString& line : beforeTips) text += line + crlf;
  // The first list ends with an empty entry, so the text here reads CR LF, CR LF, LF, LF after its
  // last words: three blank lines before the tips.
  text += QStringLiteral("\n\n");  // two more blank lines, ended by a bare LF each
  for (const QString& line : tips) text += line + crlf;
  return text;
}

}  // namespace kvz::ui
