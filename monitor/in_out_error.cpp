#include "monitor/in_out_error.h"

#include <cerrno>
#include <string>

namespace kvz::monitor {

InOutError::InOutError(int code) : std::runtime_error(messageFor(code)), code_(code) {}

std::string InOutError::messageFor(int code) {
  switch (code) {
    case 2:
      return "Fichier introuvable";
    case 3:
      return "Nom de fichier incorrect";
    case 4:
      return "Trop de fichiers ouverts";
    case 5:
      return "Accès au fichier refusé";
    case 100:
      return "Lecture au-delà de la fin de fichier";
    case 101:
      return "Disque plein";
    case 106:
      return "Saisie numérique incorrecte";
    default:
      return "Erreur E/S " + std::to_string(code);
  }
}

// Linux errors mapped onto the codes by meaning:
//   ENOENT                               -> 2   file not found
//   ENAMETOOLONG, EINVAL, ENOTDIR        -> 3   bad file name
//   EMFILE, ENFILE                       -> 4   too many open files
//   EACCES, EPERM, EROFS, EISDIR         -> 5   access denied
//   ENOSPC, EDQUOT                       -> 101 disk full
//   any other errno e                    -> 1000 + e, shown as "Erreur E/S <1000 + e>"
// (a lock held by another writer is not an errno of its own: the writer reports code 32.)
int InOutError::codeForErrno(int error) {
  switch (error) {
    case ENOENT:
      return 2;
    case ENAMETOOLONG:
    case EINVAL:
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return 5;
    case ENOSPC:
    case EDQUOT:
      return 101;
    default:
      return kOtherErrnoBase + error;
  }
}

}  // namespace kvz::monitor
