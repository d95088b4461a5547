#include "record/avi_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <opencv2/imgcodecs.hpp>
#include <vector>

namespace morvik {

namespace {

constexpr int kJpegQuality = 95;
constexpr uint32_t kHasIndex = 0x10;
constexpr uint32_t kKeyFrame = 0x10;

// Little-endian fields of the RIFF headers.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void PutTag(std::vector<uint8_t>& out, const char* tag) {
  out.insert(out.end(), tag, tag + 4);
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
  MjpegAviWriter(std::FILE* file, cv::Size size, double rate) : file_(file), size_(size) {
    rate_ = RateFraction(rate);
    WriteHeader(false);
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
    errno = 0;
    const bool ok =
        std::fwrite(chunk.data(), 1, chunk.size(), file_) == chunk.size() && std::fflush(file_) == 0;
    if (!ok) {
      failed_ = true;
      failure_ = Reason(errno != 0 ? errno : EIO);
      error = failure_;
      return false;
    }
    index_.push_back({uint32_t(end_ - moviTag_), uint32_t(jpeg_.size())});
    end_ += chunk.size();
    maxChunk_ = std::max<uint32_t>(maxChunk_, uint32_t(jpeg_.size()));
    return true;
  }

  bool Close(std::string& error) override {
    if (file_ == nullptr) return closedOk_;
    // A chunk that did not reach the disk whole is cut off.
    std::clearerr(file_);
    std::fflush(file_);
    std::clearerr(file_);
    bool ok = ::ftruncate(fileno(file_), off_t(end_)) == 0;
    // The index goes after the last frame; without room for it the file plays without one.
    std::vector<uint8_t> index;
    PutTag(index, "idx1");
    Put32(index, uint32_t(index_.size() * 16));
    for (const Entry& e : index_) {
      PutTag(index, "00dc");
      Put32(index, kKeyFrame);
      Put32(index, e.offset);
      Put32(index, e.size);
    }
    hasIndex_ = std::fseek(file_, long(end_), SEEK_SET) == 0 &&
                std::fwrite(index.data(), 1, index.size(), file_) == index.size() &&
                std::fflush(file_) == 0;
    if (!hasIndex_) {
      std::clearerr(file_);
      ok = ::ftruncate(fileno(file_), off_t(end_)) == 0 && ok;
    }
    // The headers are rewritten in place with the final counts and sizes; that needs no room.
    ok = std::fseek(file_, 0, SEEK_SET) == 0 && WriteHeader(true) && ok;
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

  int64_t frames() const override { return int64_t(index_.size()); }

  void SetRate(double rate) override { rate_ = RateFraction(rate); }

  bool headerOk() const { return headerOk_; }

 private:
  struct Entry {
    uint32_t offset, size;
  };

  // Writes the headers at the file's current position; `final` fills in the counts and sizes.
  bool WriteHeader(bool final) {
    const uint32_t frames = uint32_t(index_.size());
    const uint32_t w = uint32_t(size_.width), h = uint32_t(size_.height);
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    const size_t riffSizeAt = out.size();
    Put32(out, 0);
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
    Put32(out, frames);
    Put32(out, 0);  // initial frames
    Put32(out, 1);  // streams
    Put32(out, maxChunk_);
    Put32(out, w);
    Put32(out, h);
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    PutTag(out, "LIST");
    Put32(out, 4 + 8 + 56 + 8 + 40);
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
    Put32(out, frames);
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
    const uint32_t hdrlSize = uint32_t(out.size() - hdrlSizeAt - 4);
    std::memcpy(out.data() + hdrlSizeAt, &hdrlSize, 4);  // the format is little-endian, as is x86
    PutTag(out, "LIST");
    const size_t moviSizeAt = out.size();
    Put32(out, 0);
    moviTag_ = out.size();
    PutTag(out, "movi");
    if (!final) end_ = out.size();
    const uint32_t moviSize = uint32_t(end_ - moviTag_);
    std::memcpy(out.data() + moviSizeAt, &moviSize, 4);
    const uint64_t fileEnd = end_ + (final && hasIndex_ ? 8 + index_.size() * 16 : 0);
    const uint32_t riffSize = uint32_t(fileEnd - 8);
    std::memcpy(out.data() + riffSizeAt, &riffSize, 4);
    headerOk_ = std::fwrite(out.data(), 1, out.size(), file_) == out.size();
    if (!final) headerOk_ = std::fflush(file_) == 0 && headerOk_;
    return headerOk_;
  }

  std::FILE* file_;
  cv::Size size_;
  uint32_t rate_ = 1000;
  uint64_t moviTag_ = 0;  // file offset of the "movi" tag, the base of the index offsets
  uint64_t end_ = 0;      // file offset after the last complete frame
  uint32_t maxChunk_ = 0;
  std::vector<Entry> index_;
  std::vector<uint8_t> chunk_;
  std::vector<uchar> jpeg_;
  bool failed_ = false;
  bool hasIndex_ = false;
  bool headerOk_ = false;
  bool closedOk_ = false;
  std::string failure_;
};

}  // namespace

std::unique_ptr<FrameWriter> OpenMjpegAvi(const std::filesystem::path& path, cv::Size size,
                                          double rate, std::string& error) {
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
  auto writer = std::make_unique<MjpegAviWriter>(file, size, rate);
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
