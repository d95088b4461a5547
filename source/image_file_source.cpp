#include <atomic>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "source/file_damage.h"
#include "source/read_ahead.h"
#include "source/source_kinds.h"

namespace morvik {

namespace {

// One still picture: it reports its own size and refuses other sizes. Read once, it gives one
// frame; live, it is a camera that gives the same frame at the requested rate until released.
class ImageFileSource : public ReadAheadSource {
 public:
  ImageFileSource(cv::Mat samples, bool live) : samples_(std::move(samples)), live_(live) {}
  ~ImageFileSource() override { StopReader(); }

  bool Set(SourceProperty property, double value) override {
    if (!live_ || property != SourceProperty::FramesPerSecond) return false;
    if (!(value > 0 && value <= kFastestRate)) return false;
    rate_.store(value);
    return true;
  }
  double Get(SourceProperty property) override {
    switch (property) {
      case SourceProperty::FrameWidth:
        return samples_.cols;
      case SourceProperty::FrameHeight:
        return samples_.rows;
      case SourceProperty::FramesPerSecond:
        return live_ ? rate_.load() : 0;
    }
    return 0;
  }
  int64_t frameCount() const override { return live_ ? -1 : 1; }

 protected:
  bool ReadNext(Image& out, std::string&) override {
    if (!live_ && given_) return false;
    given_ = true;
    // Every frame shares the picture's samples: a frame is only read.
    out = std::move(*WrapImage(samples_));
    return !live_ || PaceFrame(rate_.load());
  }

 private:
  static constexpr double kFastestRate = 1000.0;

  const cv::Mat samples_;
  const bool live_;
  std::atomic<double> rate_{30.0};
  bool given_ = false;
};

// Reads the file at `path` into `bytes`; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

std::unique_ptr<FrameSource> OpenImageFile(const std::string& path, std::string& error, bool live) {
  std::vector<unsigned char> bytes;
  if (!ReadWholeFile(path, bytes)) {
    error = "'" + path + "' is not a readable file";
    return nullptr;
  }
  const std::string damage = PictureDamage(bytes);
  if (!damage.empty()) {
    error = "damaged: '" + path + "': " + damage;
    return nullptr;
  }
  cv::Mat samples = cv::imdecode(bytes, cv::IMREAD_ANYCOLOR);
  if (samples.empty()) {
    error = "cannot read image '" + path + "' (damaged or truncated)";
    return nullptr;
  }
  return MakeSource<ImageFileSource>(std::move(samples), live);
}

}  // namespace morvik
