#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>

#include "evidence/evidence_database.h"
#include "evidence/evidence_sink.h"

class QObject;

namespace kvz::evidence {

// The line's evidence written to kvz.db on a thread of the store's own: every call queues its
// record and returns at once, and the thread writes each in one short transaction. Only
// sessionStopped (and the destructor) wait, for everything queued to be written.
//
// Problems with the file reach the owner through `report`, called on `reportContext`'s thread
// (a queued call: the owner's event loop must run), in French:
// - a file set aside (damaged, not SQLite, another program's): said once, then a new
//   database is used;
// - a database that cannot be opened (or set aside, or is of a newer schema): said once; the
//   store then writes nothing for the rest of its life, and every call still returns normally;
// - a write refused after a good opening (disk full, input/output error): said once; each
//   later record is still tried, quietly, so that writing resumes when space comes back.
// reportContext must outlive the store. Without a context (nullptr), `report` is called on the
// store's own thread.
class EvidenceStore final : public EvidenceSink {
 public:
  using ProblemReport = std::function<void(const QString& message)>;

  EvidenceStore(std::filesystem::path database, QObject* reportContext, ProblemReport report,
                Durability durability = Durability::EachCommit);
  // Writes what is still queued, then closes the database. Without sessionStopped first the
  // session stays without an end and an outage still open is found at the next opening, as
  // after a power cut.
  ~EvidenceStore() override;
  EvidenceStore(const EvidenceStore&) = delete;
  EvidenceStore& operator=(const EvidenceStore&) = delete;

  void sessionStarted(UnixMs at) override;
  void minuteClosed(const MinuteRecord& minute) override;
  void outageOpened(const OutageRecord& outage) override;
  void outageClosed(const OutageRecord& outage) override;
  void sessionStopped(UnixMs at) override;

  // Waits until everything queued so far is written (or refused).
  void flush();

 private:
  class Writer;
  std::unique_ptr<Writer> writer_;
};

}  // namespace kvz::evidence
