#include "source/release_wait.h"

#include <filesystem>
#include <system_error>

#include "source/source_text.h"

namespace morvik {

namespace {

// How often a wait looks at its cancel flag.
constexpr std::chrono::milliseconds kCancelSlice{10};

bool HasIdentity(const std::map<uint64_t, std::string>& pending, const std::string& identity) {
  for (const auto& [ticket, name] : pending) {
    if (name == identity) return true;
  }
  return false;
}

}  // namespace

std::string SourceIdentity(const std::string& sourceText) {
  const ParsedSource parsed = ParseSourceText(sourceText);
  if (!parsed.description) return sourceText;
  const SourceDescription& d = *parsed.description;
  switch (d.kind) {
    case SourceKind::Camera:
      return "camera:" + std::to_string(d.cameraIndex);
    case SourceKind::File: {
      std::error_code ec;
      const std::filesystem::path full = std::filesystem::weakly_canonical(d.path, ec);
      return "file:" + (ec ? std::filesystem::path(d.path).lexically_normal() : full).string();
    }
    case SourceKind::Gstreamer:
      return "gst:" + d.pipeline;
    case SourceKind::Pattern:
      return sourceText;
  }
  return sourceText;
}

uint64_t PendingReleases::Begin(const std::string& sourceText) {
  const std::string identity = SourceIdentity(sourceText);
  std::lock_guard lock(mutex_);
  const uint64_t ticket = nextTicket_++;
  pending_[ticket] = identity;
  return ticket;
}

void PendingReleases::End(uint64_t ticket) {
  {
    std::lock_guard lock(mutex_);
    pending_.erase(ticket);
  }
  ended_.notify_all();
}

bool PendingReleases::Pending(const std::string& sourceText) const {
  const std::string identity = SourceIdentity(sourceText);
  std::lock_guard lock(mutex_);
  return HasIdentity(pending_, identity);
}

PendingReleases::Wait PendingReleases::WaitFor(const std::string& sourceText,
                                               std::chrono::milliseconds bound,
                                               const std::atomic<bool>& cancelled) const {
  const std::string identity = SourceIdentity(sourceText);
  const auto giveUp = std::chrono::steady_clock::now() + bound;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!HasIdentity(pending_, identity)) return Wait::Released;
    if (cancelled.load()) return Wait::Cancelled;
    const auto now = std::chrono::steady_clock::now();
    if (now >= giveUp) return Wait::TimedOut;
    ended_.wait_until(lock, std::min(giveUp, now + kCancelSlice));
  }
}

}  // namespace morvik
