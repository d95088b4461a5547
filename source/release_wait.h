#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace morvik {

// The one name under which a source text's device or file is known, whatever form the text
// takes: "0", "camera:0" and "" name the same camera, and so does a pipeline that reads its
// device node /dev/video0; two spellings of a path name the same file.
std::string SourceIdentity(const std::string& sourceText);

// The camera whose device node (/dev/videoN) a pipeline reads, if it reads one.
std::optional<int> CameraReadBy(const std::string& pipeline);

// The sources whose release is still going on, so that opening one of them again can wait for
// its release to finish. Shared by the threads that release sources and those that open them.
class PendingReleases {
 public:
  // How a wait for a release ended.
  enum class Wait { Released, TimedOut, Cancelled };

  // Marks a release of the source that `sourceText` names as begun; the ticket ends it.
  uint64_t Begin(const std::string& sourceText);
  // Marks the release of a ticket as finished.
  void End(uint64_t ticket);
  // True while a release of the source that `sourceText` names is going on.
  bool Pending(const std::string& sourceText) const;
  // Waits until no release of that source is going on, at most `bound`; `cancelled` ends the
  // wait early (it is looked at every few milliseconds).
  Wait WaitFor(const std::string& sourceText, std::chrono::milliseconds bound,
               const std::function<bool()>& cancelled) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  std::map<uint64_t, std::string> pending_;  // ticket -> identity
  uint64_t nextTicket_ = 1;
};

}  // namespace morvik
