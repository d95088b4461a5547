/*
 * Keeps a table of the releases in progress, so that one thread can wait until another has let go
 * of a device or file. Begin files a source's identity under a new ticket, End removes that ticket
 * and wakes the waiters, and Pending and WaitFor search the entries for an identity. One mutex
 * guards the table and the ticket counter. A ticket that is never ended keeps its identity
 * pending.
 */
#include "source/release_wait.h"

#include <cctype>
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

std::optional<int> CameraReadBy(const std::string& pipeline) {
  const std::string node = "/dev/video";
  // A node name with no digits after it is passed over: "/dev/videos /dev/video2" gives 2.
  for (size_t at = pipeline.find(node); at != std::string::npos; at = pipeline.find(node, at + 1)) {
    size_t end = at + node.size();
    int index = 0;
    // The cap ends the loop at six significant digits, before the int could overflow.
    while (end < pipeline.size() && std::isdigit(static_cast<unsigned char>(pipeline[end])) &&
           index < 100000) {
      index = index * 10 + (pipeline[end] - '0');
      ++end;
    }
    if (end > at + node.size()) return index;
  }
  return std::nullopt;
}

std::string SourceIdentity(const std::string& sourceText) {
  const ParsedSource parsed = ParseSourceText(sourceText);
  if (!parsed.description) return sourceText;
  const SourceDescription& d = *parsed.description;
  switch (d.kind) {
    case SourceKind::Camera:
      return "camera:" + std::to_string(d.cameraIndex);
    case SourceKind::File: {
      std::error_code ec;
      // Resolves links and relative parts even if the file's last components don't exist; on an
      // error the path is only tidied as text.
      const std::filesystem::path full = std::filesystem::weakly_canonical(d.path, ec);
      return "file:" + (ec ? std::filesystem::path(d.path).lexically_normal() : full).string();
    }
    case SourceKind::Gstreamer:
      // A pipeline that reads a camera's device node holds that camera.
      if (const std::optional<int> camera = CameraReadBy(d.pipeline)) {
        return "camera:" + std::to_string(*camera);
      }
      return "gst:" + d.pipeline;
    case SourceKind::Pattern:
      return sourceText;
  }
  return sourceText;
}

uint64_t PendingReleases::Begin(const std::string& sourceText) {
  // Worked out before locking, as it may query the file system.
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
                                               const std::function<bool()>& cancelled) const {
  const std::string identity = SourceIdentity(sourceText);
  const auto giveUp = std::chrono::steady_clock::now() + bound;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Checked first, so a finished release wins over a cancel or an expired bound.
    if (!HasIdentity(pending_, identity)) return Wait::Released;
    if (cancelled && cancelled()) return Wait::Cancelled;
    const auto now = std::chrono::steady_clock::now();
    if (now >= giveUp) return Wait::TimedOut;
    // Unlocks the mutex while waiting, so End can get in. With a 25 ms bound it wakes after about
    // 10, 20 and 25 ms.
    ended_.wait_until(lock, std::min(giveUp, now + kCancelSlice));
  }
}

}  // namespace morvik
