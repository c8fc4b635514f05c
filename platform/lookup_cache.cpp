/*
 * Stores answers in a map under a normalised name, each with an absolute expiry in milliseconds. A
 * lookup drops the entry it finds expired, and a store first sweeps out all expired ones, so no
 * timer is needed. Nothing here locks, so callers must serialise their use.
 */
#include "platform/lookup_cache.h"

#include <time.h>

#include <algorithm>

#include "platform/ascii_case.h"

namespace kvz::platform {
namespace {

std::int64_t bootTimeMs() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

LookupCache::LookupCache(std::function<std::int64_t()> nowMs)
    : nowMs_(nowMs ? std::move(nowMs) : std::function<std::int64_t()>(&bootTimeMs)) {}

std::string LookupCache::keyOf(const std::string& name) {
  std::string key = lowerCase(name);
  if (!key.empty() && key.back() == '.') key.pop_back();
  return key;
}

std::optional<HostEntry> LookupCache::find(const std::string& name) {
  auto found = entries_.find(keyOf(name));
  if (found == entries_.end()) return std::nullopt;
  // The expiry instant itself counts as expired: kept at 5000 for 2 seconds, an answer is gone at
  // 7000.
  if (nowMs_() >= found->second.expiresMs) {
    entries_.erase(found);
    return std::nullopt;
  }
  return found->second.entry;
}

void LookupCache::keep(const std::string& name, const HostEntry& entry, std::int64_t ttlSeconds) {
  if (ttlSeconds <= 0 || entry.addresses.empty()) return;
  const std::int64_t now = nowMs_();
  std::erase_if(entries_, [now](const auto& kept) { return now >= kept.second.expiresMs; });
  // Capping before the multiplication keeps a huge TTL from overflowing.
  const std::int64_t kept = std::min(ttlSeconds, kMaxTtlSeconds);
  entries_[keyOf(name)] = Kept{entry, now + kept * 1000};
}

}  // namespace kvz::platform
