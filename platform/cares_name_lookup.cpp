#include "platform/cares_name_lookup.h"

#include <ares.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "platform/host_entry_size.h"
#include "platform/last_error.h"
#include "platform/lookup_cache.h"
#include "platform/platform_errors.h"

namespace kvz::platform {

std::int32_t socketErrorOfAresStatus(int status) {
  switch (status) {
    case ARES_SUCCESS:
      return 0;
    case ARES_ENOTFOUND:
    case ARES_EBADNAME:
      return kWsaHostNotFound;
    case ARES_ENODATA:
      return kWsaNoData;
    case ARES_ETIMEOUT:
    case ARES_ECONNREFUSED:
    case ARES_ESERVFAIL:
      return kWsaTryAgain;
    case ARES_ENOMEM:
      return kWsaEnobufs;
    default:  // refused, format error, bad response, not implemented, ...
      return kWsaNoRecovery;
  }
}

namespace {

std::atomic<RequestHandle> nextRequest{1};

RequestHandle newRequestHandle() {
  RequestHandle handle = nextRequest.fetch_add(1);
  while (handle == 0) handle = nextRequest.fetch_add(1);
  return handle;
}

// What identifies one version of the resolver configuration without reading it: a file
// rewritten in place changes its modification and change times, one replaced by a rename (as
// NetworkManager and resolvconf do) or a bind mount (as `ip netns exec` does) its device and
// inode. A change means another network, so other name servers and other answers.
struct ConfStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const ConfStamp&) const = default;
};

ConfStamp resolvConfStamp(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {info.st_dev, info.st_ino, info.st_size,
          std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          std::int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

// The answer's address list and the shortest time to live along it (a CNAME's included).
struct Found {
  HostEntry entry;
  std::int64_t ttlSeconds = 0;
};

Found foundOf(const ares_addrinfo& result, const std::string& asked) {
  Found found;
  found.entry.officialName = result.name ? result.name : asked;
  std::optional<std::int64_t> ttl;
  for (const ares_addrinfo_cname* cname = result.cnames; cname; cname = cname->next) {
    if (cname->alias) found.entry.aliases.push_back(cname->alias);
    if (cname->name) found.entry.officialName = cname->name;  // the end of the chain
    ttl = std::min<std::int64_t>(ttl.value_or(cname->ttl), cname->ttl);
  }
  for (const ares_addrinfo_node* node = result.nodes; node; node = node->ai_next) {
    if (node->ai_family != AF_INET || node->ai_addr == nullptr) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(node->ai_addr);
    found.entry.addresses.push_back(address->sin_addr.s_addr);
    ttl = std::min<std::int64_t>(ttl.value_or(node->ai_ttl), node->ai_ttl);
  }
  found.ttlSeconds = ttl.value_or(0);
  return found;
}

}  // namespace

class CaresNameLookup::Driver : public QObject {
 public:
  explicit Driver(Settings settings) : settings_(settings), cache_(settings_.cacheClockMs) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { process(ARES_SOCKET_BAD, ARES_SOCKET_BAD); });
  }

  ~Driver() override {
    pending_.clear();
    if (channel_) ares_destroy(channel_);  // calls back with ARES_EDESTRUCTION: ignored
    for (auto& [socket, pair] : notifiers_) {
      delete pair.read;
      delete pair.write;
    }
  }

  // 0 with the reason in the last error when c-ares cannot start.
  RequestHandle start(const std::string& name, std::size_t maxEntryBytes, Answer answerFunction) {
    noticeConfigurationChange();
    const std::optional<HostEntry> kept = cache_.find(name);
    if (!kept && !ensureChannel()) {
      SetLastError(kWsaSysNotReady);
      return 0;
    }
    const RequestHandle handle = newRequestHandle();
    Request& request = pending_[handle];
    request.answer = std::move(answerFunction);
    request.maxEntryBytes = maxEntryBytes;
    if (kept) {
      // Queued like any answer, so it still arrives through the event loop, never before this
      // call returns.
      answer(handle, 0, &*kept);
      return handle;
    }
    request.deadline = new QTimer(this);
    request.deadline->setSingleShot(true);
    connect(request.deadline, &QTimer::timeout, this,
            [this, handle] { answer(handle, kWsaTryAgain, nullptr); });
    request.deadline->start(settings_.deadlineMs);
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = ARES_AI_CANONNAME;
    // c-ares may answer at once (a name from /etc/hosts, a malformed name) from inside this
    // call; the answer is queued either way, so it never arrives before this call returns.
    ares_getaddrinfo(channel_, name.c_str(), nullptr, &hints, &Driver::onAddresses,
                     new Tag{this, handle, name, generation_});
    rearmTimer();
    return handle;
  }

  std::int32_t cancel(RequestHandle handle) {
    if (auto found = pending_.find(handle); found != pending_.end()) {
      // c-ares cannot drop one query; it runs on, and its answer finds no request.
      forget(found);
      return 0;
    }
    if (queued_.erase(handle) != 0) return 0;  // answered, not yet delivered: never will be
    const bool delivered =
        std::find(delivered_.begin(), delivered_.end(), handle) != delivered_.end();
    SetLastError(delivered ? kWsaEalready : kWsaEinval);
    return -1;
  }

 private:
  struct Request {
    Answer answer;
    std::size_t maxEntryBytes = 0;
    QTimer* deadline = nullptr;  // null for an answer taken from the cache
  };
  struct Tag {
    Driver* driver;
    RequestHandle handle;
    std::string name;
    std::uint64_t generation;  // of the resolver configuration it was asked under
  };
  struct Notifiers {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
  };

  static void onAddresses(void* arg, int status, int, ares_addrinfo* result) {
    std::unique_ptr<Tag> tag(static_cast<Tag*>(arg));
    std::unique_ptr<ares_addrinfo, decltype(&ares_freeaddrinfo)> owned(result, &ares_freeaddrinfo);
    if (status == ARES_EDESTRUCTION || status == ARES_ECANCELLED) return;
    std::int32_t error = socketErrorOfAresStatus(status);
    Found found;
    if (error == 0) {
      found = foundOf(*result, tag->name);
      if (found.entry.addresses.empty()) error = kWsaNoData;
    }
    // Kept even when its lookup was cancelled or has met its deadline meanwhile: a name server
    // slower than the caller waits still gives the next lookup of the name its answer.
    if (error == 0 && tag->generation == tag->driver->generation_)
      tag->driver->cache_.keep(tag->name, found.entry, found.ttlSeconds);
    tag->driver->answer(tag->handle, error, error == 0 ? &found.entry : nullptr);
  }

  static void onSocketState(void* data, ares_socket_t socket, int readable, int writable) {
    static_cast<Driver*>(data)->watch(socket, readable != 0, writable != 0);
  }

  // A changed resolver configuration empties the cache at once, and the channel, which read the
  // old one, is made again from it as soon as no lookup still runs on it (as glibc does).
  void noticeConfigurationChange() {
    const ConfStamp stamp = resolvConfStamp(settings_.resolvConfPath);
    if (stamp == resolvStamp_) return;
    resolvStamp_ = stamp;
    cache_.clear();
    ++generation_;
    channelStale_ = channel_ != nullptr;
  }

  bool ensureChannel() {
    if (channel_ && channelStale_ && pending_.empty()) {
      ares_destroy(channel_);
      channel_ = nullptr;
      dropNotifiers();
    }
    if (channel_) return true;
    static std::once_flag libraryStarted;
    static int libraryStatus = ARES_SUCCESS;
    std::call_once(libraryStarted, [] { libraryStatus = ares_library_init(ARES_LIB_INIT_ALL); });
    if (libraryStatus != ARES_SUCCESS) return false;
    ares_options options{};
    options.sock_state_cb = &Driver::onSocketState;
    options.sock_state_cb_data = this;
    options.timeout = settings_.attemptTimeoutMs;
    options.tries = settings_.tries;
    std::string resolvConf = settings_.resolvConfPath;
    options.resolvconf_path = resolvConf.data();
    const int mask =
        ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_RESOLVCONF;
    if (ares_init_options(&channel_, &options, mask) != ARES_SUCCESS) {
      channel_ = nullptr;
      return false;
    }
    if (!settings_.nameServers.empty() &&
        ares_set_servers_ports_csv(channel_, settings_.nameServers.c_str()) != ARES_SUCCESS) {
      ares_destroy(channel_);
      channel_ = nullptr;
      dropNotifiers();
      return false;
    }
    channelStale_ = false;
    return true;
  }

  void watch(ares_socket_t socket, bool readable, bool writable) {
    Notifiers& pair = notifiers_[socket];
    auto update = [this, socket](QSocketNotifier*& notifier, QSocketNotifier::Type type,
                                 bool wanted) {
      if (wanted && notifier == nullptr) {
        notifier = new QSocketNotifier(socket, type, this);
        const bool reading = type == QSocketNotifier::Read;
        connect(notifier, &QSocketNotifier::activated, this, [this, socket, reading] {
          process(reading ? socket : ARES_SOCKET_BAD, reading ? ARES_SOCKET_BAD : socket);
        });
      } else if (!wanted && notifier != nullptr) {
        // May run inside this notifier's own signal: let the event loop delete it.
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
      }
    };
    update(pair.read, QSocketNotifier::Read, readable);
    update(pair.write, QSocketNotifier::Write, writable);
    if (pair.read == nullptr && pair.write == nullptr) notifiers_.erase(socket);
  }

  void dropNotifiers() {
    for (auto& [socket, pair] : notifiers_) {
      for (QSocketNotifier* notifier : {pair.read, pair.write}) {
        if (notifier) {
          notifier->setEnabled(false);
          notifier->deleteLater();
        }
      }
    }
    notifiers_.clear();
  }

  void process(ares_socket_t readable, ares_socket_t writable) {
    if (channel_) ares_process_fd(channel_, readable, writable);
    rearmTimer();
  }

  void rearmTimer() {
    timeval wait{};
    if (channel_ && ares_timeout(channel_, nullptr, &wait) != nullptr) {
      timer_.start(int(wait.tv_sec * 1000 + (wait.tv_usec + 999) / 1000));
    } else {
      timer_.stop();
    }
  }

  void forget(std::map<RequestHandle, Request>::iterator request) {
    if (request->second.deadline) {
      request->second.deadline->stop();
      request->second.deadline->deleteLater();
    }
    pending_.erase(request);
  }

  // Queues the answer for the event loop.
  void answer(RequestHandle handle, std::int32_t error, const HostEntry* entry) {
    auto found = pending_.find(handle);
    if (found == pending_.end()) return;  // cancelled, or already answered by the deadline
    Request request = std::move(found->second);
    forget(found);
    HostEntry result;
    if (error == 0 && hostEntBytes(*entry) > request.maxEntryBytes) error = kWsaEnobufs;
    if (error == 0) result = *entry;
    queued_.insert(handle);
    QMetaObject::invokeMethod(
        this,
        [this, handle, error, result = std::move(result), done = std::move(request.answer)] {
          if (queued_.erase(handle) == 0) return;  // cancelled meanwhile
          delivered_.push_back(handle);
          if (delivered_.size() > 256) delivered_.pop_front();  // a cancel comes long before
          done(error, error == 0 ? &result : nullptr);
        },
        Qt::QueuedConnection);
  }

  const Settings settings_;
  ares_channel channel_ = nullptr;
  ConfStamp resolvStamp_;
  bool channelStale_ = false;
  std::uint64_t generation_ = 0;
  LookupCache cache_;
  QTimer timer_;
  std::map<ares_socket_t, Notifiers> notifiers_;
  std::map<RequestHandle, Request> pending_;
  std::set<RequestHandle> queued_;       // answered, waiting in the event loop
  std::deque<RequestHandle> delivered_;  // the latest answers delivered
};

CaresNameLookup::CaresNameLookup() : CaresNameLookup(Settings{}) {}

CaresNameLookup::CaresNameLookup(Settings settings) : settings_(std::move(settings)) {}

CaresNameLookup::~CaresNameLookup() = default;

RequestHandle CaresNameLookup::WSAAsyncGetHostByName(const std::string& name,
                                                     std::size_t maxEntryBytes, Answer answer) {
  if (!answer) {
    SetLastError(kWsaEinval);
    return 0;
  }
  if (!driver_) {
    driver_ = std::make_unique<Driver>(settings_);
    owner_ = std::this_thread::get_id();
  } else if (owner_ != std::this_thread::get_id()) {
    SetLastError(kWsaEinval);
    return 0;
  }
  return driver_->start(name, maxEntryBytes, std::move(answer));
}

std::int32_t CaresNameLookup::WSACancelAsyncRequest(RequestHandle request) {
  if (!driver_ || owner_ != std::this_thread::get_id()) {
    SetLastError(kWsaEinval);
    return -1;
  }
  return driver_->cancel(request);
}

NameLookup& systemNameLookup() {
  // Never destroyed: its Qt objects belong to the thread that used it.
  static CaresNameLookup* lookup = new CaresNameLookup;
  return *lookup;
}

}  // namespace kvz::platform
