#include "evidence/evidence_store.h"

#include <QMetaObject>
#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "evidence/evidence_messages.h"
#include "evidence/sqlite_connection.h"

namespace kvz::evidence {

// The queue and the thread that empties it. The database lives on that thread only: it is
// opened there first, so that even a slow check of a large file never holds up the caller.
class EvidenceStore::Writer {
 public:
  using Job = std::function<void(EvidenceDatabase&)>;

  Writer(std::filesystem::path file, QObject* reportContext, ProblemReport report,
         Durability durability)
      : file_(std::move(file)),
        reportContext_(reportContext),
        report_(std::move(report)),
        thread_([this, durability] { run(durability); }) {}

  ~Writer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_one();
    thread_.join();
  }

  void enqueue(Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      ++enqueued_;
    }
    queued_.notify_one();
  }

  void waitUntilWritten() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = enqueued_;
    written_.wait(lock, [&] { return done_ >= ticket; });
  }

 private:
  void run(Durability durability) {
    EvidenceDatabase::Opening opening = EvidenceDatabase::open(file_, durability);
    for (const std::string& message : opening.messages) say(message);
    database_ = std::move(opening.database);

    std::unique_lock lock(mutex_);
    ++done_;  // the opening, counted as the first job so that a flush waits for it too
    written_.notify_all();
    for (;;) {
      queued_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) break;  // stopping, with nothing left to write
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      perform(job);
      lock.lock();
      ++done_;
      written_.notify_all();
    }
    lock.unlock();
    database_.reset();
  }

  void perform(const Job& job) {
    // Without a database (it could not be opened) there is nothing to write to: the record is
    // dropped, the opening's message having said so.
    if (!database_) return;
    try {
      // Before each write: kvz.db may have been replaced meanwhile (said once per replacement).
      for (const std::string& message : database_->followReplacement()) say(message);
    } catch (const std::exception& failure) {
      // The replacement is left untouched and nothing more is written.
      say(failure.what());
      database_.reset();
      return;
    }
    try {
      job(*database_);
    } catch (const SqliteFailure& failure) {
      sayWriteFailureOnce(reasonText(failure));
    } catch (const std::exception& failure) {
      sayWriteFailureOnce(failure.what());
    }
  }

  void sayWriteFailureOnce(const std::string& reason) {
    if (writeFailureSaid_) return;
    writeFailureSaid_ = true;
    say(cannotWriteMessage(file_, reason));
  }

  void say(const std::string& message) {
    const QString text = QString::fromStdString(message);
    if (reportContext_ == nullptr) {
      report_(text);
      return;
    }
    // Queued to the owner's thread: the error box is a widget, which only the GUI thread may
    // touch.
    QMetaObject::invokeMethod(
        reportContext_, [report = report_, text] { report(text); }, Qt::QueuedConnection);
  }

  const std::filesystem::path file_;
  QObject* const reportContext_;
  const ProblemReport report_;

  // The writer thread's own.
  std::unique_ptr<EvidenceDatabase> database_;
  bool writeFailureSaid_ = false;

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable written_;
  std::deque<Job> jobs_;
  std::uint64_t enqueued_ = 1;  // the opening
  std::uint64_t done_ = 0;
  bool stopping_ = false;

  // Last: started once everything it uses is constructed.
  std::thread thread_;
};

EvidenceStore::EvidenceStore(std::filesystem::path database, QObject* reportContext,
                             ProblemReport report, Durability durability)
    : writer_(std::make_unique<Writer>(std::move(database), reportContext, std::move(report),
                                       durability)) {}

EvidenceStore::~EvidenceStore() = default;

void EvidenceStore::sessionStarted(UnixMs at) {
  writer_->enqueue([at](EvidenceDatabase& database) { database.startSession(at); });
}

void EvidenceStore::minuteClosed(const MinuteRecord& minute) {
  writer_->enqueue([minute](EvidenceDatabase& database) { database.writeMinute(minute); });
}

void EvidenceStore::outageOpened(const OutageRecord& outage) {
  writer_->enqueue([outage](EvidenceDatabase& database) { database.openOutage(outage); });
}

void EvidenceStore::outageClosed(const OutageRecord& outage) {
  writer_->enqueue([outage](EvidenceDatabase& database) { database.closeOutage(outage); });
}

void EvidenceStore::sessionStopped(UnixMs at) {
  writer_->enqueue([at](EvidenceDatabase& database) { database.stopSession(at); });
  flush();
}

void EvidenceStore::flush() {
  writer_->waitUntilWritten();
}

}  // namespace kvz::evidence
