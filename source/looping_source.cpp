/*
 * Wraps a source and, when it ends without a reason while the loop flag is on, opens its text
 * again and carries on with the new source inside the same Take call. Set passes each request to
 * the current source and also remembers it, so that a replacement can be given the same requests.
 * The other methods forward to whichever source is current. The flag is atomic and read at each
 * end, so it can be switched while frames are being taken.
 */
#include "source/looping_source.h"

#include <optional>
#include <utility>
#include <vector>

#include "source/source_text.h"

namespace morvik {

namespace {

class LoopingSource : public FrameSource {
 public:
  LoopingSource(std::unique_ptr<FrameSource> source, std::string text, SourceOpener opener,
                std::shared_ptr<const std::atomic<bool>> loop)
      : source_(std::move(source)),
        text_(std::move(text)),
        opener_(std::move(opener)),
        loop_(std::move(loop)) {
    const ParsedSource parsed = ParseSourceText(text_);
    // A text that does not parse gives no description, so its source is not reopened either.
    reopens_ = parsed.description && parsed.description->kind != SourceKind::Camera;
  }

  bool Set(SourceProperty property, double value) override {
    asked_.emplace_back(property, value);
    return source_->Set(property, value);
  }
  double Get(SourceProperty property) override { return source_->Get(property); }

  FrameStatus Take(std::chrono::milliseconds wait) override {
    const FrameStatus status = source_->Take(wait);
    // Only an end with an empty reason counts as normal; the other statuses and an end that came
    // early go straight to the caller.
    if (status != FrameStatus::Ended || !reopens_ || !loop_->load() ||
        !source_->endReason().empty() || !tookFrame_) {
      if (status == FrameStatus::Ready) tookFrame_ = true;
      return status;
    }
    std::string error;
    std::unique_ptr<FrameSource> again = opener_(text_, error);
    if (!again) return status;  // the file has gone: the stream ends as it would without a loop
    // Replayed in the order they were made, so the last value asked for a property wins, and
    // before the first Take, because that is what starts a read-ahead reader.
    for (const auto& [property, value] : asked_) again->Set(property, value);
    source_ = std::move(again);
    tookFrame_ = false;
    // At most one reopening per call: if the new source ends without a frame, the caller gets that
    // end, and tookFrame_, now false, keeps later calls from trying again.
    const FrameStatus first = source_->Take(wait);
    if (first == FrameStatus::Ready) tookFrame_ = true;
    return first;
  }

  // The image belongs to the current source, so a pointer from here must not be kept across a
  // Take, which may replace that source.
  const Image* frame() const override { return source_->frame(); }
  std::string endReason() const override { return source_->endReason(); }
  int64_t frameCount() const override { return source_->frameCount(); }

 private:
  std::unique_ptr<FrameSource> source_;
  std::string text_;
  SourceOpener opener_;
  std::shared_ptr<const std::atomic<bool>> loop_;
  std::vector<std::pair<SourceProperty, double>> asked_;
  bool reopens_ = false;
  bool tookFrame_ = false;  // a source that gave no frame at all is not opened again and again
};

}  // namespace

std::unique_ptr<FrameSource> MakeLoopingSource(std::unique_ptr<FrameSource> source,
                                               std::string sourceText, SourceOpener opener,
                                               std::shared_ptr<const std::atomic<bool>> loop) {
  if (!source) return nullptr;
  return std::make_unique<LoopingSource>(std::move(source), std::move(sourceText),
                                         std::move(opener), std::move(loop));
}

SourceOpener LoopingOpener(SourceOpener opener, std::shared_ptr<const std::atomic<bool>> loop) {
  return [opener, loop](const std::string& text, std::string& error) {
    // A null from the opener stays null, with its error kept. The plain opener is handed on, not
    // this looping one, so reopening never stacks one wrapper on another.
    return MakeLoopingSource(opener(text, error), text, opener, loop);
  };
}

}  // namespace morvik
