#include "source/gst_pipeline.h"
#include "source/opening.h"
#include "source/read_ahead.h"
#include "source/source_kinds.h"

namespace morvik {

namespace {

// A GStreamer pipeline run by the program itself: its reads wait in slices, so stopping it never
// waits for a frame that does not come, and an error is told apart from the stream's end.
class PipelineSource : public ReadAheadSource {
 public:
  explicit PipelineSource(std::unique_ptr<GstPipeline> pipeline) : pipeline_(std::move(pipeline)) {}
  ~PipelineSource() override { StopReader(); }

  bool Set(SourceProperty, double) override { return false; }
  double Get(SourceProperty property) override {
    switch (property) {
      case SourceProperty::FrameWidth:
        return pipeline_->frameSize().width;
      case SourceProperty::FrameHeight:
        return pipeline_->frameSize().height;
      case SourceProperty::FramesPerSecond:
        return pipeline_->framesPerSecond();
    }
    return 0;
  }

 protected:
  bool ReadNext(Image& out, std::string& reason) override {
    for (;;) {
      cv::Mat samples;
      switch (pipeline_->Next(kPullSlice, samples, reason)) {
        case GstPipeline::Pull::Frame:
          out = std::move(*WrapImage(samples));
          return true;
        case GstPipeline::Pull::Nothing:
          if (Stopping()) return false;
          continue;
        case GstPipeline::Pull::End:
          reason.clear();
          return false;
        case GstPipeline::Pull::Failed:
          return false;
      }
    }
  }

 private:
  static constexpr std::chrono::milliseconds kPullSlice{50};
  std::unique_ptr<GstPipeline> pipeline_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenPipelineSource(const std::string& pipeline, std::string& error,
                                                std::chrono::milliseconds openTimeout) {
  // An open abandoned while the pipeline waits for its first frame stops at once: the pipeline
  // may hold a device or a port that the next open needs.
  std::unique_ptr<GstPipeline> started =
      GstPipeline::Start(pipeline, openTimeout, OpenAbandoned, error);
  if (!started) return nullptr;
  return MakeSource<PipelineSource>(std::move(started));
}

}  // namespace morvik
