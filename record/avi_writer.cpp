#include "record/avi_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <opencv2/imgcodecs.hpp>
#include <vector>

namespace morvik {

namespace {

// The layout: the first part is RIFF "AVI " with the headers, its frames in LIST "movi" ending
// in the part's standard index "ix00", then the legacy "idx1" of the first part's frames. Each
// further part is RIFF "AVIX" holding LIST "movi" with its frames and its own "ix00". The stream
// header's super-index "indx" points at every part's "ix00"; "dmlh" holds the total frames.
constexpr int kJpegQuality = 95;
constexpr uint32_t kHasIndex = 0x10;
constexpr uint32_t kKeyFrame = 0x10;
constexpr uint32_t kIndexOfIndexes = 0x00;
constexpr uint32_t kIndexOfChunks = 0x01;
constexpr size_t kSuperIndexHeader = 24;  // after the chunk's own 8 bytes
constexpr size_t kStdIndexHeader = 24;
constexpr size_t kDmlhSize = 248;
constexpr size_t kPartHeader = 24;  // RIFF size "AVIX" LIST size "movi"
// The most frames of one part: the writer holds the index of the part it writes, so a long
// recording of small frames ends parts by their count too, and its memory stays flat.
constexpr size_t kPartMostFrames = 16384;

// Little-endian fields of the RIFF headers.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& out, uint64_t v) {
  Put32(out, uint32_t(v));
  Put32(out, uint32_t(v >> 32));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void PutTag(std::vector<uint8_t>& out, const char* tag) {
  out.insert(out.end(), tag, tag + 4);
}
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

std::string Reason(int error) {
  if (error == ENOSPC) return "the disk is full";
  if (error == EDQUOT) return "the disk quota is used up";
  return std::strerror(error);
}

// The rate as a fraction with three decimals: 29.97 is 29970/1000.
uint32_t RateFraction(double rate) {
  if (!(rate > 0.001)) rate = 0.001;
  return uint32_t(std::lround(std::min(rate, 1.0e6) * 1000.0));
}

class MjpegAviWriter : public FrameWriter {
 public:
  MjpegAviWriter(std::FILE* file, cv::Size size, double rate, uint64_t partLimit)
      : file_(file), size_(size), partLimit_(partLimit) {
    rate_ = RateFraction(rate);
    headerOk_ = WriteHeader(false);
  }
  ~MjpegAviWriter() override {
    std::string ignored;
    Close(ignored);
  }

  bool Write(const cv::Mat& image, std::string& error) override {
    if (file_ == nullptr || failed_) {
      error = failure_.empty() ? "the file is closed" : failure_;
      return false;
    }
    if (image.size() != size_ || image.depth() != CV_8U ||
        (image.channels() != 1 && image.channels() != 3)) {
      error = "a frame of another size or type";
      return false;
    }
    std::vector<uint8_t>& chunk = chunk_;
    chunk.clear();
    try {
      if (!cv::imencode(".jpg", image, jpeg_, {cv::IMWRITE_JPEG_QUALITY, kJpegQuality})) {
        error = "the frame could not be encoded";
        return false;
      }
    } catch (const cv::Exception&) {
      error = "the frame could not be encoded";
      return false;
    } catch (const std::bad_alloc&) {
      error = "no memory to encode the frame";
      return false;
    }
    PutTag(chunk, "00dc");
    Put32(chunk, uint32_t(jpeg_.size()));
    chunk.insert(chunk.end(), jpeg_.begin(), jpeg_.end());
    if (jpeg_.size() % 2 != 0) chunk.push_back(0);
    // A part that would outgrow its limit with this frame and the part's index is ended first.
    if (!part_.entries.empty() &&
        (part_.entries.size() >= kPartMostFrames ||
         end_ + chunk.size() + IndexBytes(part_.entries.size() + 1) - part_.riffAt > partLimit_)) {
      if (!NextPart()) {
        error = failure_;
        return false;
      }
    }
    // The part's index with this frame gets its room on the disk before the frame is written:
    // a disk that fills later still holds the index of the frames written before.
    if (!Reserve(end_ + chunk.size(), IndexBytes(part_.entries.size() + 1)) || !Append(chunk)) {
      error = failure_;
      return false;
    }
    part_.entries.push_back({end_, uint32_t(jpeg_.size())});
    end_ += chunk.size();
    ++frames_;
    maxChunk_ = std::max<uint32_t>(maxChunk_, uint32_t(jpeg_.size()));
    return true;
  }

  bool Close(std::string& error) override {
    if (file_ == nullptr) return closedOk_;
    std::clearerr(file_);
    std::fflush(file_);
    std::clearerr(file_);
    bool ok = true;
    if (!part_.ended) {
      // The last part's index goes after its last complete frame, over any chunk that did not
      // reach the disk whole, into the room kept for it. Where the file system keeps no room,
      // and the disk has none, the part's last frames make room for it.
      while (!part_.entries.empty() || part_.first) {
        if (EndPart()) break;
        std::clearerr(file_);
        if (part_.entries.empty()) break;
        end_ = part_.entries.back().at;
        part_.entries.pop_back();
        --frames_;
        Truncate();
      }
      if (!part_.ended && !part_.first) {
        if (part_.entries.empty()) {
          end_ = part_.riffAt;  // an extension left without frames goes
        } else {
          ok = PatchPartSizes(end_) && ok;
        }
      }
    }
    // What lies past the last complete chunk is cut off.
    ok = Truncate() && ok;
    // The headers are rewritten in place with the final counts and sizes; that needs no room.
    ok = WriteHeader(true) && ok;
    ok = std::fflush(file_) == 0 && ok;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    closedOk_ = ok && !failed_;
    if (!ok) {
      error = "the video file could not be finished";
    } else if (failed_) {
      error = failure_;
    }
    return closedOk_;
  }

  int64_t frames() const override { return frames_; }

  void SetRate(double rate) override { rate_ = RateFraction(rate); }

  bool headerOk() const { return headerOk_; }

 private:
  struct Entry {
    uint64_t at;    // file offset of the chunk's tag
    uint32_t size;  // its data's size
  };
  // A part of the file: its own RIFF list.
  struct Part {
    bool first = true;
    bool ended = false;   // its index has been written (or it was given up)
    uint64_t riffAt = 0;  // file offset of its "RIFF" tag
    uint64_t moviAt = 0;  // file offset of its "movi" tag
    std::vector<Entry> entries;
  };
  // What the super-index tells of one part's standard index.
  struct SuperEntry {
    uint64_t at;
    uint32_t size;
    uint32_t frames;
  };

  // Bytes that the index of a part with `frames` frames takes: its "ix00" and, in the first
  // part, "idx1".
  uint64_t IndexBytes(size_t frames) const {
    uint64_t bytes = 8 + kStdIndexHeader + 8 * uint64_t(frames);
    if (part_.first) bytes += 8 + 16 * uint64_t(frames);
    return bytes;
  }

  bool Seek(uint64_t at) { return ::fseeko(file_, off_t(at), SEEK_SET) == 0; }

  bool Truncate() { return ::ftruncate(fileno(file_), off_t(end_)) == 0; }

  // Writes `bytes` at the end and hands them to the system; on failure the writer has failed,
  // and what reached the file past the end is cut off when it closes.
  bool Append(const std::vector<uint8_t>& bytes) {
    errno = 0;
    const bool ok = Seek(end_) &&
                    std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size() &&
                    std::fflush(file_) == 0;
    if (!ok) Fail(errno != 0 ? errno : EIO);
    return ok;
  }

  // Allocates the disk's blocks for `bytes` at `at` past the file's end, without growing it.
  // File systems that cannot are written without that room.
  bool Reserve(uint64_t at, uint64_t bytes) {
    if (!reserving_) return true;
    if (::fallocate(fileno(file_), FALLOC_FL_KEEP_SIZE, off_t(at), off_t(bytes)) == 0) return true;
    const int error = errno;
    if (error == ENOSPC || error == EDQUOT) {
      Fail(error);
      return false;
    }
    reserving_ = false;  // not supported here
    return true;
  }

  void Fail(int error) {
    failed_ = true;
    failure_ = Reason(error);
    std::clearerr(file_);
  }

  // Writes the part's standard index (and for the first part the legacy index after its movie
  // list) and, for an extension, its final sizes.
  bool EndPart() {
    std::vector<uint8_t> out;
    const uint64_t ixAt = end_;
    PutTag(out, "ix00");
    Put32(out, uint32_t(kStdIndexHeader + 8 * part_.entries.size()));
    Put16(out, 2);  // longs per entry
    out.push_back(0);
    out.push_back(uint8_t(kIndexOfChunks));
    Put32(out, uint32_t(part_.entries.size()));
    PutTag(out, "00dc");
    Put64(out, part_.moviAt);  // the base of the entries' offsets
    Put32(out, 0);
    for (const Entry& e : part_.entries) {
      Put32(out, uint32_t(e.at + 8 - part_.moviAt));  // the data, after the chunk's header
      Put32(out, e.size);                             // the top bit clear: a key frame
    }
    const uint64_t moviEnd = ixAt + out.size();
    if (part_.first) {
      PutTag(out, "idx1");
      Put32(out, uint32_t(part_.entries.size() * 16));
      for (const Entry& e : part_.entries) {
        PutTag(out, "00dc");
        Put32(out, kKeyFrame);
        Put32(out, uint32_t(e.at - part_.moviAt));
        Put32(out, e.size);
      }
    }
    if (!Append(out)) return false;
    end_ += out.size();
    super_.push_back({ixAt, uint32_t(moviEnd - ixAt), uint32_t(part_.entries.size())});
    part_.ended = true;
    if (part_.first) {
      firstFrames_ = uint32_t(part_.entries.size());
      firstMoviEnd_ = moviEnd;
      firstEnd_ = end_;
      hasIndex_ = true;
      return true;
    }
    return PatchPartSizes(moviEnd);
  }

  // Writes an extension's RIFF and movie-list sizes into its header.
  bool PatchPartSizes(uint64_t moviEnd) {
    std::vector<uint8_t> riff, movi;
    Put32(riff, uint32_t(end_ - part_.riffAt - 8));
    Put32(movi, uint32_t(moviEnd - part_.moviAt));
    errno = 0;
    const bool ok = Seek(part_.riffAt + 4) && std::fwrite(riff.data(), 1, 4, file_) == 4 &&
                    Seek(part_.moviAt - 4) && std::fwrite(movi.data(), 1, 4, file_) == 4 &&
                    std::fflush(file_) == 0;
    if (!ok) Fail(errno != 0 ? errno : EIO);
    return ok;
  }

  // Ends the part and starts an extension after it.
  bool NextPart() {
    if (super_.size() + 1 >= kAviMostParts) {
      failed_ = true;
      failure_ = "the video is as long as one file can be";
      return false;
    }
    if (!EndPart()) return false;
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    Put32(out, 0);
    PutTag(out, "AVIX");
    PutTag(out, "LIST");
    Put32(out, 0);
    PutTag(out, "movi");
    const uint64_t at = end_;
    if (!Append(out)) return false;
    part_ = Part{};
    part_.first = false;
    part_.riffAt = at;
    part_.moviAt = at + kPartHeader - 4;
    end_ = at + kPartHeader;
    return true;
  }

  // Writes the headers at the start of the file; `final` fills in the counts and sizes.
  bool WriteHeader(bool final) {
    const uint32_t w = uint32_t(size_.width), h = uint32_t(size_.height);
    // Until the first part has ended, it is the part still written.
    const uint32_t firstFrames = part_.first ? uint32_t(part_.entries.size()) : firstFrames_;
    const uint64_t firstMoviEnd = part_.first && !part_.ended ? end_ : firstMoviEnd_;
    const uint64_t firstEnd = part_.first && !part_.ended ? end_ : firstEnd_;
    const uint32_t total = uint32_t(std::min<int64_t>(frames_, 0xFFFFFFFF));
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    Put32(out, 0);  // set below
    PutTag(out, "AVI ");
    PutTag(out, "LIST");
    const size_t hdrlSizeAt = out.size();
    Put32(out, 0);
    PutTag(out, "hdrl");
    PutTag(out, "avih");
    Put32(out, 56);
    Put32(out, uint32_t(std::lround(1e9 / rate_)));  // microseconds per frame
    Put32(out, 0);                                   // maximum bytes per second
    Put32(out, 0);                                   // padding granularity
    Put32(out, final && hasIndex_ ? kHasIndex : 0);
    Put32(out, firstFrames);  // the first part's frames; "dmlh" holds them all
    Put32(out, 0);            // initial frames
    Put32(out, 1);            // streams
    Put32(out, maxChunk_);
    Put32(out, w);
    Put32(out, h);
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    PutTag(out, "LIST");
    const size_t strlSizeAt = out.size();
    Put32(out, 0);
    PutTag(out, "strl");
    PutTag(out, "strh");
    Put32(out, 56);
    PutTag(out, "vids");
    PutTag(out, "MJPG");
    Put32(out, 0);  // flags
    Put16(out, 0);  // priority
    Put16(out, 0);  // language
    Put32(out, 0);  // initial frames
    Put32(out, 1000);
    Put32(out, rate_);
    Put32(out, 0);  // start
    Put32(out, total);
    Put32(out, maxChunk_);
    Put32(out, 0xFFFFFFFFu);  // quality: the default
    Put32(out, 0);            // sample size: varies
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, uint16_t(w));
    Put16(out, uint16_t(h));
    PutTag(out, "strf");
    Put32(out, 40);
    Put32(out, 40);
    Put32(out, w);
    Put32(out, h);
    Put16(out, 1);
    Put16(out, 24);
    PutTag(out, "MJPG");
    Put32(out, w * h * 3);
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    // The super-index, made at its full size now so that the headers never move.
    PutTag(out, "indx");
    Put32(out, uint32_t(kSuperIndexHeader + 16 * kAviMostParts));
    Put16(out, 4);  // longs per entry
    out.push_back(0);
    out.push_back(uint8_t(kIndexOfIndexes));
    Put32(out, final ? uint32_t(super_.size()) : 0);
    PutTag(out, "00dc");
    for (int i = 0; i < 3; ++i) Put32(out, 0);
    for (uint32_t i = 0; i < kAviMostParts; ++i) {
      const SuperEntry e = final && i < super_.size() ? super_[i] : SuperEntry{0, 0, 0};
      Put64(out, e.at);
      Put32(out, e.size);
      Put32(out, e.frames);
    }
    Set32(out, strlSizeAt, uint32_t(out.size() - strlSizeAt - 4));
    PutTag(out, "LIST");
    Put32(out, 4 + 8 + kDmlhSize);
    PutTag(out, "odml");
    PutTag(out, "dmlh");
    Put32(out, kDmlhSize);
    Put32(out, total);
    out.resize(out.size() + kDmlhSize - 4, 0);
    Set32(out, hdrlSizeAt, uint32_t(out.size() - hdrlSizeAt - 4));
    PutTag(out, "LIST");
    const size_t moviSizeAt = out.size();
    Put32(out, 0);
    const size_t moviAt = out.size();
    PutTag(out, "movi");
    if (!final) {
      part_.riffAt = 0;
      part_.moviAt = moviAt;
      end_ = out.size();
    }
    Set32(out, moviSizeAt, uint32_t((final ? firstMoviEnd : end_) - moviAt));
    Set32(out, 4, uint32_t((final ? firstEnd : end_) - 8));
    errno = 0;
    bool ok = Seek(0) && std::fwrite(out.data(), 1, out.size(), file_) == out.size();
    if (!final) ok = std::fflush(file_) == 0 && ok;
    return ok;
  }

  std::FILE* file_;
  cv::Size size_;
  uint64_t partLimit_;
  uint32_t rate_ = 1000;
  uint64_t end_ = 0;  // file offset after the last complete chunk
  Part part_;         // the part frames go into
  std::vector<SuperEntry> super_;
  int64_t frames_ = 0;
  uint32_t firstFrames_ = 0;   // once the first part has ended: its frames,
  uint64_t firstMoviEnd_ = 0;  // the end of its movie list
  uint64_t firstEnd_ = 0;      // and its own end
  uint32_t maxChunk_ = 0;
  std::vector<uint8_t> chunk_;
  std::vector<uchar> jpeg_;
  bool failed_ = false;
  bool hasIndex_ = false;
  bool headerOk_ = false;
  bool closedOk_ = false;
  bool reserving_ = true;
  std::string failure_;
};

}  // namespace

std::unique_ptr<FrameWriter> OpenMjpegAvi(const std::filesystem::path& path, cv::Size size,
                                          double rate, std::string& error) {
  return OpenMjpegAviInParts(path, size, rate, kAviPartLimit, error);
}

std::unique_ptr<FrameWriter> OpenMjpegAviInParts(const std::filesystem::path& path, cv::Size size,
                                                 double rate, uint64_t partLimit,
                                                 std::string& error) {
  if (size.width <= 0 || size.height <= 0 || size.width > 65535 || size.height > 65535) {
    error = "a video size of " + std::to_string(size.width) + "x" + std::to_string(size.height);
    return nullptr;
  }
  // "x": never replace a file that is already there.
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (file == nullptr) {
    error = "cannot create '" + path.filename().string() + "': " + Reason(errno);
    return nullptr;
  }
  auto writer =
      std::make_unique<MjpegAviWriter>(file, size, rate, std::min(partLimit, kAviPartLimit));
  if (!writer->headerOk()) {
    const int saved = errno;
    std::string ignored;
    writer->Close(ignored);
    writer.reset();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    error = "cannot write '" + path.filename().string() + "': " + Reason(saved != 0 ? saved : EIO);
    return nullptr;
  }
  return writer;
}

}  // namespace morvik
