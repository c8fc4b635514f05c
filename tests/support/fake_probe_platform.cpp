/*
 * Simulates the platform calls behind echoes and name lookups and lets a test script their
 * results. Four nested classes each implement one platform interface, and the public methods
 * script them or read their state. platform() hands out three of them; the ICMP one is reached
 * through the exports the module loader holds for icmp.dll. Blocking and asynchronous lookups
 * share one name table. A scripted failure sets the last error as well as the failing return
 * value, except in asynchronous answers, which carry their error to the callback through the Qt
 * event loop.
 */
#include "tests/support/fake_probe_platform.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/host_entry_size.h"
#include "platform/ipv4_text.h"
#include "platform/last_error.h"
#include "platform/platform_errors.h"

namespace kvz::testing {

using namespace kvz::platform;

namespace {

// A name sits in at most one of the two maps, because setHostAddress and setHostError each erase
// it from the other. A name in neither counts as not found.
struct NameTable {
  std::map<std::string, std::uint32_t> addresses;
  std::map<std::string, std::uint16_t> errors;

  // 0 with the entry, or the socket-library error code of the name.
  std::int32_t answer(const std::string& name, HostEntry* entry) const {
    if (auto found = addresses.find(name); found != addresses.end()) {
      entry->officialName = name;
      entry->addresses = {found->second};
      return 0;
    }
    if (auto found = errors.find(name); found != errors.end()) return found->second;
    return kWsaHostNotFound;
  }
};

}  // namespace

// started is a balance, raised by a successful startup and lowered by a successful cleanup, while
// cleanups counts the refused calls too.
class FakeProbePlatform::Sockets final : public SocketLibrary {
 public:
  std::int32_t WSAStartup(std::uint16_t) override {
    if (startupFailure != 0) {
      SetLastError(startupFailure);
      return startupFailure;
    }
    ++started;
    return 0;
  }
  std::int32_t WSACleanup() override {
    ++cleanups;
    // A cleanup without a matching startup is refused, so the balance can't go negative.
    if (started <= 0) {
      SetLastError(kWsaNotInitialised);
      return -1;
    }
    --started;
    return 0;
  }
  std::optional<HostEntry> gethostbyname(const std::string& name) override {
    ++blockingLookups;
    HostEntry entry;
    if (const std::int32_t error = names->answer(name, &entry); error != 0) {
      SetLastError(error);
      return std::nullopt;
    }
    return entry;
  }

  std::int32_t startupFailure = 0;
  int started = 0;
  int cleanups = 0;
  int blockingLookups = 0;
  // Points into Lookups and is set by the FakeProbePlatform constructor; it must be set before the
  // first gethostbyname.
  const NameTable* names = nullptr;  // the lookups' table: one set of names for both
};

class FakeProbePlatform::Icmp final : public IcmpService {
 public:
  struct Outcome {
    enum class Kind { Reply, NoReply, IcmpError } kind = Kind::Reply;
    std::uint32_t value = 20;  // round-trip time, or the IP status of an ICMP error
  };

  IcmpHandle IcmpCreateFile() override {
    if (createFailure != 0) {
      SetLastError(createFailure);
      return kInvalidIcmpHandle;
    }
    const IcmpHandle handle = nextHandle++;
    open.insert(handle);
    return handle;
  }
  bool IcmpCloseHandle(IcmpHandle handle) override {
    // Erasing doubles as the validity check: a handle closed twice or never opened is no longer in
    // the set.
    if (open.erase(handle) == 0) {
      SetLastError(kErrorInvalidHandle);
      return false;
    }
    return true;
  }
  std::uint32_t IcmpSendEcho(IcmpHandle handle, std::uint32_t destination, const void* data,
                             std::uint16_t size, const IpOptionInformation* options, void* reply,
                             std::uint32_t replySize, std::uint32_t timeout) override {
    EchoCall call;
    call.destination = destination;
    call.requestSize = size;
    call.requestDataNull = data == nullptr;
    if (data != nullptr) {
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      call.requestData.assign(bytes, bytes + size);
    }
    if (options != nullptr) call.options = *options;
    call.replySize = replySize;
    call.timeoutMs = timeout;
    // Recorded before the hook and before any check, so the hook already sees this call in
    // echoCalls() and refused calls count in echoesSent().
    calls.push_back(call);
    if (onEchoCall) onEchoCall();

    // Checked after the hook, so a handle closed inside the hook fails here, and before the queue,
    // so such a call uses up no scripted outcome.
    if (open.count(handle) == 0) {
      SetLastError(kErrorInvalidHandle);
      return 0;
    }
    Outcome outcome = defaultOutcome;
    // The outcome is taken before the buffer check below, so a call with too small a buffer still
    // consumes one.
    if (!queue.empty()) {
      outcome = queue.front();
      queue.pop_front();
    }
    if (reply == nullptr || replySize < sizeof(IcmpEchoReply)) {
      SetLastError(std::int32_t(kIpBufTooSmall));
      return 0;
    }
    IcmpEchoReply record{};
    switch (outcome.kind) {
      case Outcome::Kind::Reply: {
        // Space left behind the record for echoed data. With 32 request bytes and a buffer 8 bytes
        // larger than the record, copied and DataSize are both 8.
        const std::size_t room = replySize - sizeof(IcmpEchoReply);
        const std::size_t copied = data != nullptr ? std::min<std::size_t>(size, room) : 0;
        record.Address = destination;
        record.Status = kIpSuccess;
        record.RoundTripTime = outcome.value;
        record.DataSize = std::uint16_t(copied);
        // Data holds the offset of the payload from the start of the reply buffer, not a pointer;
        // 0 means nothing was echoed.
        record.Data = copied ? std::uint32_t(sizeof(IcmpEchoReply)) : 0;
        record.Options.Ttl = 64;
        if (copied) {
          std::memcpy(static_cast<std::uint8_t*>(reply) + sizeof(IcmpEchoReply), data, copied);
        }
        std::memcpy(reply, &record, sizeof record);
        SetLastError(0);
        return 1;
      }
      case Outcome::Kind::NoReply:
        // Address stays zero here because no host answered.
        record.Status = kIpReqTimedOut;
        break;
      case Outcome::Kind::IcmpError:
        record.Address = destination;
        record.Status = outcome.value;
        break;
    }
    // Both failing outcomes still fill in the record, so a caller finds the status there as well
    // as in the last error.
    std::memcpy(reply, &record, sizeof record);
    SetLastError(std::int32_t(record.Status));
    return 0;
  }

  std::int32_t createFailure = 0;
  IcmpHandle nextHandle = 100;
  std::set<IcmpHandle> open;
  std::deque<Outcome> queue;
  Outcome defaultOutcome;
  std::vector<EchoCall> calls;
  std::function<void()> onEchoCall;
};

// Wraps the built-in loader, with switches that make a load or an entry point fail before the
// loader is asked.
class FakeProbePlatform::Modules final : public ModuleLoader {
 public:
  explicit Modules(IcmpService& icmp) { loader_.addModule("icmp.dll", icmpModuleExports(icmp)); }
  ModuleHandle LoadLibraryA(const std::string& name) override {
    if (failLoad) {
      SetLastError(kErrorModNotFound);
      return 0;
    }
    return loader_.LoadLibraryA(name);
  }
  EntryPoint GetProcAddress(ModuleHandle module, const std::string& name) override {
    // Counted before the removal check, so failed searches are included.
    ++lookups;
    if (removed.count(name) != 0) {
      SetLastError(kErrorProcNotFound);
      return {};
    }
    return loader_.GetProcAddress(module, name);
  }
  bool FreeLibrary(ModuleHandle module) override { return loader_.FreeLibrary(module); }
  int loaded() const { return loader_.loadCount("icmp.dll"); }

  bool failLoad = false;
  std::set<std::string> removed;
  int lookups = 0;

 private:
  BuiltInModuleLoader loader_;
};

class FakeProbePlatform::Lookups final : public NameLookup {
 public:
  struct Request {
    RequestHandle handle;
    std::string name;
    std::size_t maxEntryBytes;
    Answer answer;
  };

  RequestHandle WSAAsyncGetHostByName(const std::string& name, std::size_t maxEntryBytes,
                                      Answer answerFunction) override {
    ++started;
    // The count and the name are updated even when the start is then refused.
    lastName = name;
    if (startFailure != 0) {
      SetLastError(startFailure);
      return 0;
    }
    const RequestHandle handle = nextHandle_++;
    // The size limit travels with the request, since it is checked only when the answer is made.
    Request request{handle, name, maxEntryBytes, std::move(answerFunction)};
    if (answerImmediately) {
      // This only posts to the event loop, so the caller has its handle before the callback can
      // run.
      answer(std::move(request));
    } else {
      held.push_back(std::move(request));
    }
    return handle;
  }

  // Like the real lookup: a held request, or an answer still waiting in the event loop, is
  // cancelled; an answer already delivered is not.
  std::int32_t WSACancelAsyncRequest(RequestHandle handle) override {
    ++cancels;
    if (cancelFailure != 0) {
      SetLastError(cancelFailure);
      return -1;
    }
    auto pending = std::find_if(held.begin(), held.end(),
                                [handle](const Request& r) { return r.handle == handle; });
    if (pending != held.end()) {
      held.erase(pending);
      return 0;
    }
    // Taking the handle out of queued_ is the whole cancellation: the posted call still runs,
    // finds it gone and returns without calling back.
    if (queued_.erase(handle) != 0) return 0;
    // A delivered request reports that it is already done; an unknown or previously cancelled
    // handle is reported as invalid.
    SetLastError(delivered_.count(handle) ? kWsaEalready : kWsaEinval);
    return -1;
  }

  void releaseAll() {
    std::deque<Request> releasing;
    // Emptying held first moves the whole batch out, after which each request can be cancelled
    // only through queued_.
    releasing.swap(held);
    for (Request& request : releasing) answer(std::move(request));
  }

  NameTable names;
  bool answerImmediately = true;
  std::int32_t startFailure = 0;
  std::int32_t cancelFailure = 0;
  int started = 0;
  int cancels = 0;
  std::string lastName;
  std::deque<Request> held;

  int queuedAnswers() const { return int(queued_.size()); }

 private:
  // Queued on the event loop, as the real lookup answers.
  void answer(Request request) {
    HostEntry entry;
    // The name is resolved when the answer is posted, not when the lookup starts. A held lookup
    // therefore sees names set before its release, while a posted answer no longer changes.
    std::int32_t error = names.answer(request.name, &entry);
    // An entry too large for the caller's buffer turns a successful lookup into an error, and the
    // callback then gets a null entry.
    if (error == 0 && hostEntBytes(entry) > request.maxEntryBytes) error = kWsaEnobufs;
    queued_.insert(request.handle);
    QMetaObject::invokeMethod(
        &receiver_,
        [this, handle = request.handle, error, entry, done = std::move(request.answer)] {
          if (queued_.erase(handle) == 0) return;
          // Marked as delivered before the callback runs, so a cancel from inside it is refused.
          delivered_.insert(handle);
          // The entry belongs to the posted closure, so the callback must copy what it wants to
          // keep.
          done(error, error == 0 ? &entry : nullptr);
        },
        Qt::QueuedConnection);
  }

  QObject receiver_;  // deleting it with the fake drops the answers still queued
  RequestHandle nextHandle_ = 0x5000;
  std::set<RequestHandle> queued_;
  std::set<RequestHandle> delivered_;
};

// Modules takes a reference to the ICMP fake, so icmp_ must stay declared before modules_: it is
// then built first and destroyed later.
FakeProbePlatform::FakeProbePlatform()
    : sockets_(std::make_unique<Sockets>()),
      icmp_(std::make_unique<Icmp>()),
      modules_(std::make_unique<Modules>(*icmp_)),
      lookups_(std::make_unique<Lookups>()) {
  sockets_->names = &lookups_->names;
}

// Defined here because the unique_ptr members need the complete nested classes to delete them.
FakeProbePlatform::~FakeProbePlatform() = default;

// The result holds plain pointers to the fakes, so this object must outlive whatever uses it.
kvz::probe::ProbePlatform FakeProbePlatform::platform() {
  return kvz::probe::ProbePlatform{sockets_.get(), modules_.get(), lookups_.get()};
}

void FakeProbePlatform::queueReply(std::uint32_t roundTripMs) {
  icmp_->queue.push_back({Icmp::Outcome::Kind::Reply, roundTripMs});
}
void FakeProbePlatform::queueNoReply() {
  icmp_->queue.push_back({Icmp::Outcome::Kind::NoReply, 0});
}
void FakeProbePlatform::queueIcmpError(std::uint32_t ipStatus) {
  icmp_->queue.push_back({Icmp::Outcome::Kind::IcmpError, ipStatus});
}
// Outcomes already queued still come first; the default applies once the queue is empty.
void FakeProbePlatform::setDefaultReply(std::uint32_t roundTripMs) {
  icmp_->defaultOutcome = {Icmp::Outcome::Kind::Reply, roundTripMs};
}
void FakeProbePlatform::setDefaultNoReply() {
  icmp_->defaultOutcome = {Icmp::Outcome::Kind::NoReply, 0};
}
int FakeProbePlatform::echoesSent() const {
  return int(icmp_->calls.size());
}
std::string FakeProbePlatform::lastEchoDestination() const {
  return icmp_->calls.empty() ? std::string() : inetNtoa(icmp_->calls.back().destination);
}
const std::vector<FakeProbePlatform::EchoCall>& FakeProbePlatform::echoCalls() const {
  return icmp_->calls;
}
void FakeProbePlatform::setOnEchoCall(std::function<void()> hook) {
  icmp_->onEchoCall = std::move(hook);
}

void FakeProbePlatform::setHostAddress(const std::string& name, const std::string& dotted) {
  lookups_->names.errors.erase(name);
  lookups_->names.addresses[name] = inetAddr(dotted);
}
void FakeProbePlatform::setHostError(const std::string& name, std::uint16_t socketError) {
  lookups_->names.addresses.erase(name);
  lookups_->names.errors[name] = socketError;
}
// Affects only later starts. Lookups already held stay held until releaseLookups().
void FakeProbePlatform::setAnswerImmediately(bool immediately) {
  lookups_->answerImmediately = immediately;
}
void FakeProbePlatform::releaseLookups() {
  lookups_->releaseAll();
}
int FakeProbePlatform::lookupsStarted() const {
  return lookups_->started;
}
int FakeProbePlatform::heldLookups() const {
  return int(lookups_->held.size());
}
std::string FakeProbePlatform::lastLookupName() const {
  return lookups_->lastName;
}
int FakeProbePlatform::blockingLookups() const {
  return sockets_->blockingLookups;
}

// A code of 0 switches the failure off again, as it does for the other three methods here that
// take a code.
void FakeProbePlatform::failSocketStartup(std::int32_t code) {
  sockets_->startupFailure = code;
}
void FakeProbePlatform::failModuleLoad(bool fail) {
  modules_->failLoad = fail;
}
// Nothing puts a removed name back, so it stays missing for the life of this fake.
void FakeProbePlatform::removeEntryPoint(const std::string& name) {
  modules_->removed.insert(name);
}
void FakeProbePlatform::failIcmpCreateFile(std::int32_t code) {
  icmp_->createFailure = code;
}
void FakeProbePlatform::failLookupStart(std::int32_t code) {
  lookups_->startFailure = code;
}
void FakeProbePlatform::failCancel(std::int32_t code) {
  lookups_->cancelFailure = code;
}

// Gives the outstanding balance rather than a total, so 0 after teardown means that each
// successful startup was matched.
int FakeProbePlatform::socketStartups() const {
  return sockets_->started;
}
int FakeProbePlatform::socketCleanups() const {
  return sockets_->cleanups;
}
int FakeProbePlatform::modulesLoaded() const {
  return modules_->loaded();
}
int FakeProbePlatform::icmpHandlesOpen() const {
  return int(icmp_->open.size());
}
int FakeProbePlatform::answersQueued() const {
  return lookups_->queuedAnswers();
}
int FakeProbePlatform::cancelsRequested() const {
  return lookups_->cancels;
}
int FakeProbePlatform::entryPointLookups() const {
  return modules_->lookups;
}

}  // namespace kvz::testing
