#include "metrics/textfile_writer.h"

#include <QSaveFile>
#include <utility>

namespace kvz::metrics {

TextfileWriter::TextfileWriter(QString path) : path_(std::move(path)) {}

bool TextfileWriter::write(const std::string& text) {
  // QSaveFile writes a temporary file in the same directory (so the rename stays on one file
  // system) and renames it over the target on commit; on any failure the target is untouched.
  QSaveFile file(path_);
  // A new file gets 0666 less the umask (the units set 0022), so the collector, which runs as
  // another user, can read it.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
    error_ = file.errorString();
    return false;
  }
  error_.clear();
  return true;
}

}  // namespace kvz::metrics
