/*
 * Builds the French sentences shown to the user about the database file. A failure is first
 * reduced to a short reason: an errno goes through one table, and a SQLite failure goes through
 * that same table when it carries an errno, or else through its primary result code. The message
 * functions then set that reason, in parentheses, into a full sentence with the quoted path.
 * Nothing here touches the disk or keeps state, so each sentence is true only if the caller has
 * already done, or failed to do, what it tells.
 */
#include "evidence/evidence_messages.h"

#include <sqlite3.h>

#include <cerrno>

#include "evidence/sqlite_connection.h"

namespace kvz::evidence {
namespace {

std::string quoted(const std::filesystem::path& path) {
  return "« " + path.string() + " »";
}

// Gives a verb phrase without subject or full stop, because callers put "Le fichier « … »" before
// it and go on with either " : il a été mis de côté" or " et n'a pas pu". A new wording must read
// well in both.
std::string whatWasWrong(SetAsideReason reason) {
  switch (reason) {
    case SetAsideReason::NotSqlite:
      return "n'est pas une base de données SQLite";
    case SetAsideReason::Foreign:
      return "est la base de données d'une autre application";
    case SetAsideReason::Damaged:
      return "est une base de données de KVZ endommagée";
  }
  // Reached only by a value outside the enumeration. Having no default case lets the compiler warn
  // when a new reason lacks its wording.
  return {};
}

}  // namespace

// Takes a positive errno value saved by the caller. The result is a fragment without capital or
// full stop, since it ends up inside parentheses.
std::string reasonTextForErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "accès refusé";
    case EROFS:
      return "système de fichiers en lecture seule";
    case ENOSPC:
    case EDQUOT:
      return "disque plein";
    case EFBIG:
      return "taille de fichier maximale atteinte";
    case EISDIR:
      return "c'est un dossier";
    // Creating a file fails with ENOENT when its parent folder is missing, hence a wording about
    // the folder. EvidenceReader reports an absent database itself, through missingMessage.
    case ENOENT:
    case ENOTDIR:
      return "dossier introuvable";
    case EIO:
      return "erreur d'entrée-sortie du disque";
    default:
      return "erreur système " + std::to_string(error);
  }
}

// Only a refused permission is worded differently for a folder; EROFS, for one, still gives
// "système de fichiers en lecture seule".
std::string folderReasonText(int error) {
  if (error == EACCES || error == EPERM) return "dossier en lecture seule";
  return reasonTextForErrno(error);
}

std::string reasonText(const SqliteFailure& failure) {
  // SQLite keeps the errno of the system call that failed under an I/O or open error; it is the
  // more precise of the two (EROFS rather than "unable to open database file").
  if (failure.systemErrno() != 0) return reasonTextForErrno(failure.systemErrno());
  switch (failure.primaryCode()) {
    case SQLITE_FULL:
      return "disque plein";
    case SQLITE_READONLY:
      return "fichier en lecture seule";
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return "accès refusé";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "base verrouillée par un autre programme";
    case SQLITE_NOMEM:
      return "mémoire insuffisante";
    case SQLITE_IOERR:
      return "erreur d'entrée-sortie du disque";
    // EvidenceReader turns these two codes into damagedMessage before asking for a reason, so its
    // errors don't take this wording.
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return "fichier endommagé";
    case SQLITE_CANTOPEN:
      return "fichier impossible à ouvrir";
    default:
      // The extended code is the more telling one: a primary key conflict shows 1555, where the
      // primary code, its low byte, is just 19.
      return "erreur SQLite " + std::to_string(failure.extendedCode()) + " : " + failure.what();
  }
}

std::string cannotOpenMessage(const std::filesystem::path& database, const std::string& reason) {
  return "Impossible d'ouvrir la base de données " + quoted(database) + " (" + reason +
         ") : la surveillance continue sans l'enregistrer.";
}

// Promises another try at each recording, so it suits only a failure after which the caller keeps
// trying.
std::string cannotWriteMessage(const std::filesystem::path& database, const std::string& reason) {
  return "Impossible d'écrire dans la base de données " + quoted(database) + " (" + reason +
         ") : la surveillance continue et l'écriture sera retentée à chaque enregistrement.";
}

std::string setAsideMessage(const std::filesystem::path& database, SetAsideReason reason,
                            const std::filesystem::path& asideName) {
  // The database is shown with its whole path, the new name without its folder: "/d/x.db" is shown
  // as "x.db".
  return "Le fichier " + quoted(database) + " " + whatWasWrong(reason) +
         " : il a été mis de côté sous le nom " + quoted(asideName.filename()) +
         " et une nouvelle base de données a été créée.";
}

std::string cannotSetAsideMessage(const std::filesystem::path& database, SetAsideReason reason,
                                  const std::string& cause) {
  return "Le fichier " + quoted(database) + " " + whatWasWrong(reason) +
         " et n'a pas pu être mis de côté (" + cause +
         ") : il est laissé tel quel et la surveillance continue sans l'enregistrer.";
}

std::string foreignLogMessage(const std::filesystem::path& database,
                              const std::filesystem::path& asideName) {
  // The suffix is joined to the string because the path's own "/" operator would add a separator:
  // "/d/kvz.db" must give "/d/kvz.db-wal", the name SQLite uses for the log.
  return "Le journal " + quoted(std::filesystem::path(database.string() + "-wal")) +
         " a été écrit pour un autre fichier que " + quoted(database) +
         " : il n'y a pas été appliqué et a été mis de côté sous le nom " +
         quoted(asideName.filename()) + ".";
}

std::string cannotSetAsideLogMessage(const std::filesystem::path& database,
                                     const std::string& cause) {
  return "Le journal " + quoted(std::filesystem::path(database.string() + "-wal")) +
         " a été écrit pour un autre fichier que " + quoted(database) +
         " et n'a pas pu être mis de côté (" + cause +
         ") : les deux sont laissés tels quels et la surveillance continue sans les enregistrer.";
}

std::string replacedMessage(const std::filesystem::path& database,
                            const std::filesystem::path& asideName) {
  // The file set aside is the newcomer found under the name, not the one the monitor had been
  // writing.
  return "Le fichier " + quoted(database) +
         " a été remplacé par un autre pendant la surveillance : ce fichier a été mis de côté "
         "sous le nom " +
         quoted(asideName.filename()) +
         " et la base de données de la surveillance a été recréée à sa place.";
}

std::string cannotSetAsideReplacementMessage(const std::filesystem::path& database,
                                             const std::string& cause) {
  return "Le fichier " + quoted(database) +
         " a été remplacé par un autre pendant la surveillance et celui-ci n'a pas pu être mis de "
         "côté (" +
         cause + ") : il est laissé tel quel et la surveillance continue sans l'enregistrer.";
}

std::string vanishedMessage(const std::filesystem::path& database) {
  return "Le fichier " + quoted(database) +
         " a été déplacé ou supprimé pendant la surveillance : la base de données de la "
         "surveillance a été recréée à sa place.";
}

// `version` is the file's schema and `known` the program's. Both are plain integers, so swapping
// them compiles and reverses the sentence.
std::string newerSchemaMessage(const std::filesystem::path& database, int version, int known) {
  return "La base de données " + quoted(database) +
         " vient d'une version plus récente de KVZ (schéma " + std::to_string(version) +
         ", celle-ci connaît le schéma " + std::to_string(known) +
         ") : elle est laissée telle quelle et la surveillance continue sans l'enregistrer.";
}

std::string missingMessage(const std::filesystem::path& database) {
  return "La base de données " + quoted(database) + " n'existe pas.";
}

std::string unreadableMessage(const std::filesystem::path& database, const std::string& reason) {
  return "Impossible de lire la base de données " + quoted(database) + " (" + reason + ").";
}

// EvidenceReader also uses this for an empty file or one that isn't SQLite, so the wording says
// only what the file is not.
std::string foreignMessage(const std::filesystem::path& database) {
  return "Le fichier " + quoted(database) + " n'est pas une base de données de KVZ.";
}

std::string damagedMessage(const std::filesystem::path& database) {
  return "La base de données " + quoted(database) + " est endommagée.";
}

std::string newerForReportMessage(const std::filesystem::path& database, int version, int known) {
  return "La base de données " + quoted(database) +
         " vient d'une version plus récente de KVZ (schéma " + std::to_string(version) +
         ", celle-ci connaît le schéma " + std::to_string(known) +
         ") : mettez kvz-report à jour pour la lire.";
}

}  // namespace kvz::evidence
