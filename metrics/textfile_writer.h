#pragma once

#include <QString>
#include <string>

namespace kvz::metrics {

// node_exporter's textfile collector reads every *.prom file of its directory at each scrape;
// a file it reads must never be half-written, so each version is written beside it under
// another name and renamed over it (rename(2) replaces the name in one step).
class TextfileWriter {
 public:
  explicit TextfileWriter(QString path);

  // Replaces the file with text. False, with error() saying why, when it could not be written;
  // the previous version then stays in place.
  bool write(const std::string& text);
  const QString& error() const { return error_; }
  const QString& path() const { return path_; }

 private:
  QString path_;
  QString error_;
};

}  // namespace kvz::metrics
