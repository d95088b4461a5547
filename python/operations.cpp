#include "python/operations.h"

#include <mutex>
#include <vector>

#include <string>
#include <vector>

#include "pixel/ops.h"
#include "python/arrays.h"
#include "pass/pass.h"
#include "pass/settings.h"

namespace morvik::python {

// The table is built at the first call, which C++ makes thread-safe for a local static, and the
// reference stays valid until the program ends.
const Kernels& FastKernels() {
  // The order must follow the fields of Kernels: convert, difference, sobel. The first two have
  // the same signature, so swapping them would still compile and run the wrong operation.
  static const Kernels kernels{&morvik::ConvertColorModel, &morvik::DetectEdgesDifference,
                               &morvik::DetectEdgesSobel};
  return kernels;
}

const Kernels& ReferenceKernels() {
  static const Kernels kernels{&reference::ConvertColorModel, &reference::DetectEdgesDifference,
                               &reference::DetectEdgesSobel};
  return kernels;
}

// A model code from its code or the name shown in the panel's list.
int ModelArgument(const char* function, const py::handle& model) {
  const StreamSettings& tables = FixedTables();
  // Only a refusal needs the list of models.
  const auto known = [&tables] {
    std::string text;
    for (size_t i = 0; i < tables.colorModelCodes.size(); ++i) {
      text += (i > 0 ? ", " : "") + std::to_string(tables.colorModelCodes[i]) + " '" +
              tables.colorModelNames[i] + "'";
    }
    return text;
  };
  if (py::isinstance<py::str>(model)) {
    const std::string name = model.cast<std::string>();
    for (size_t i = 0; i < tables.colorModelNames.size(); ++i) {
      if (tables.colorModelNames[i] == name) return tables.colorModelCodes[i];
    }
    RaiseValue(function, "model must be one of " + known() + ", got '" + name + "'");
  }
  if (PyBool_Check(model.ptr()) || !PyIndex_Check(model.ptr())) {
    RaiseType(function, "model must be an int code or a str name, got " +
                            std::string(py::str(py::type::handle_of(model).attr("__name__"))));
  }
  const int code = IntArgument(function, "model", model);
  for (int c : tables.colorModelCodes) {
    if (c == code) return code;
  }
  RaiseValue(function, "model must be one of " + known() + ", got " + std::to_string(code));
}

// A difference tolerance in the panel's range.
int PercentArgument(const char* function, const py::handle& value) {
  const int percent = IntArgument(function, "percent", value);
  // The test and the message read the same range constant, so the bounds shown are the bounds
  // applied.
  if (!kDifferencePercentRange.contains(percent)) {
    RaiseValue(function, "percent must be from " + std::to_string(kDifferencePercentRange.low) +
                             " to " + std::to_string(kDifferencePercentRange.high) + ", got " +
                             std::to_string(percent));
  }
  return percent;
}

// Why the Sobel detector refuses these orders and aperture, or "" when it takes them.
std::string SobelRefusal(int xOrder, int yOrder, int aperture) {
  // Tested first, so orders (0, 0) give this message even with an aperture that is refused too.
  if (xOrder == 0 && yOrder == 0) return "x_order and y_order must not both be 0";
  if (aperture != 3 && aperture != 5 && aperture != 7) {
    return "aperture must be 3, 5 or 7, got " + std::to_string(aperture);
  }
  for (auto [name, order] : {std::pair{"x_order", xOrder}, std::pair{"y_order", yOrder}}) {
    // An order has to stay below the aperture: with aperture 3 the orders 0, 1 and 2 pass, while
    // x_order = 3 gives "x_order must be from 0 to 2 for aperture 3, got 3". x_order is tested
    // first, so it is the one reported when both are out of range.
    if (order < 0 || order >= aperture) {
      return std::string(name) + " must be from 0 to " + std::to_string(aperture - 1) +
             " for aperture " + std::to_string(aperture) + ", got " + std::to_string(order);
    }
  }
  return "";
}

// The channel count of a new output: `channels` when given (one of `allowed`), else `fallback`.
int ChannelsArgument(const char* function, const py::handle& channels, int fallback,
                     std::initializer_list<int> allowed) {
  // The fallback is returned without a look at allowed, so the caller has to supply one that fits.
  if (channels.is_none()) return fallback;
  const int count = IntArgument(function, "channels", channels);
  for (int c : allowed) {
    if (c == count) return count;
  }
  std::string text;
  size_t i = 0;
  for (int c : allowed) text += (i++ > 0 ? " or " : "") + std::to_string(c);
  RaiseValue(function, "channels must be " + text + ", got " + std::to_string(count));
}

namespace {

// The output shape for an image of `shape` with `channels` channels.
ImageShape WithChannels(ImageShape shape, int channels) {
  // The shape came in by value, so the caller's stays as it was. gray is set along with channels
  // to keep the two in agreement.
  shape.channels = channels;
  shape.gray = channels == 1;
  return shape;
}

// The output of an operation: the caller's `out`, whose channel count must agree with
// `channels` when both are given, or a new array filled with `fill`.
Output OutputFor(const char* function, const py::object& out, const py::array& input,
                 const ImageShape& inputShape, const py::object& channels, int defaultChannels,
                 std::initializer_list<int> allowed, int fill) {
  // fill is used only for a new array. An out array is never filled, which is why samples an
  // operation does not write keep their old values there.
  if (out.is_none()) {
    const int count = ChannelsArgument(function, channels, defaultChannels, allowed);
    return Output::Fresh(WithChannels(inputShape, count), fill);
  }
  int count = channels.is_none() ? defaultChannels
                                 : ChannelsArgument(function, channels, defaultChannels, allowed);
  if (py::isinstance<py::array>(out)) {
    const py::array given = py::reinterpret_borrow<py::array>(out);
    // Anything without three dimensions counts as one channel for now; the test of ndim below
    // keeps an array of one or four dimensions from setting the count.
    const int outChannels = given.ndim() == 3 ? int(given.shape(2)) : 1;
    if (outChannels == 4 && count == 3) {
      // Three samples written into a four-channel out, whose fourth keeps its value.
      count = 4;
    } else if (channels.is_none() && given.ndim() >= 2 && given.ndim() <= 3) {
      // With channels left at None the out array decides: a gray image and an H×W×3 out give 3
      // channels. Other counts go through ChannelsArgument, so an H×W×2 out is refused with
      // "channels must be 1 or 3, got 2". The fallback 1 is never used, as the argument is not
      // None.
      count = outChannels == 4 ? 4 : ChannelsArgument(function, py::int_(outChannels), 1, allowed);
    }
  }
  ImageShape expected = WithChannels(inputShape, count);
  return Output::Into(OutArgument(function, out, expected), input);
}

}  // namespace

py::object ConvertColorModel(const Kernels& kernels, const py::object& image,
                             const py::object& model, const py::object& channels,
                             const py::object& order, const py::object& out) {
  constexpr const char* f = "convert_color_model";
  const py::array array = ImageArgument(f, "image", image, true, {3, 4});
  const int code = ModelArgument(f, model);
  const std::string sequence = TextArgument(f, "order", order);
  if (sequence != "BGR" && sequence != "RGB") {
    RaiseValue(f, "order must be 'BGR' or 'RGB', got '" + sequence + "'");
  }
  const ImageShape shape = ShapeOf(array);
  Input input = PrepareInput(array, sequence);
  // The binding's default for channels is 3, not None, so the shape of out picks the count only
  // when a caller passes None. Without an out array None also means 3, even for a gray image.
  Output output = OutputFor(f, out, input.array, shape, channels, 3, {1, 3}, -1);
  int result = 0;
  {
    // Nothing in this block may touch a Python object. The braces end it before the result is
    // tested, because raising an error and finishing the output need the GIL again.
    py::gil_scoped_release unlocked;
    result = kernels.convert(&input.image, &output.image(), code);
  }
  // Each kernel reports success differently: the conversion returns the model code it was given,
  // the difference detector the output's channel count, and the Sobel detector 0.
  if (result != code) RaiseValue(f, "the conversion refused its arguments");
  return output.Finish();
}

py::object DetectEdgesDifference(const Kernels& kernels, const py::object& image,
                                 const py::object& percent, const py::object& channels,
                                 const py::object& out) {
  constexpr const char* f = "detect_edges_difference";
  const py::array array = ImageArgument(f, "image", image, true, {3});
  const int value = PercentArgument(f, percent);
  const ImageShape shape = ShapeOf(array);
  Input input = PrepareInput(array);
  // A new edge map starts white, as the panel's edge image does.
  Output output = OutputFor(f, out, input.array, shape, channels, shape.channels, {1, 3}, 255);
  int result = 0;
  {
    py::gil_scoped_release unlocked;
    result = kernels.difference(&input.image, &output.image(), value);
  }
  if (result != output.image().channels()) RaiseValue(f, "the detector refused its arguments");
  return output.Finish();
}

py::object DetectEdgesSobel(const Kernels& kernels, const py::object& image,
                            const py::object& xOrder, const py::object& yOrder,
                            const py::object& aperture, const py::object& out) {
  constexpr const char* f = "detect_edges_sobel";
  const py::array array = ImageArgument(f, "image", image, true, {});
  const int x = IntArgument(f, "x_order", xOrder);
  const int y = IntArgument(f, "y_order", yOrder);
  const int size = IntArgument(f, "aperture", aperture);
  const ImageShape shape = ShapeOf(array);
  Input input = PrepareInput(array);
  // None with only 1 allowed makes OutputFor refuse an H×W×3 out with "channels must be 1, got 3".
  Output output = OutputFor(f, out, input.array, shape, py::none(), 1, {1}, -1);
  int result = 0;
  {
    py::gil_scoped_release unlocked;
    result = kernels.sobel(&input.image, &output.image(), x, y, size);
  }
  if (result != 0) {
    // The kernel decides and SobelRefusal only supplies the reason. An empty reason means its
    // rules found nothing, and the general text is used.
    const std::string why = SobelRefusal(x, y, size);
    RaiseValue(f, why.empty() ? "the detector refused its arguments" : why);
  }
  return output.Finish();
}

namespace {

// A C-ordered copy of an H×W×C array with its channels in reverse order.
py::array ChannelsReversed(const py::array& array) {
  const py::object reversed =
      array[py::make_tuple(py::ellipsis(), py::slice(py::none(), py::none(), py::int_(-1)))];
  return py::module_::import("numpy").attr("ascontiguousarray")(reversed).cast<py::array>();
}

}  // namespace

PassArguments PassArgumentsOf(const char* f, const py::object& frame, const py::object& model,
                              const py::object& colorFormat, const py::object& percent,
                              const py::object& sobel, const py::object& crosshair,
                              const std::string& order) {
  py::array array = ImageArgument(f, "frame", frame, true, {3, 4});
  // The headless command reads a picture with alpha as its three color samples.
  if (array.ndim() == 3 && array.shape(2) == 4) {
    array = array[py::make_tuple(py::ellipsis(), py::slice(0, 3, 1))].cast<py::array>();
  }
  if (order == "RGB" && array.ndim() == 3) array = ChannelsReversed(array);
  PassSettings settings;
  settings.parameters.colorModelCode = ModelArgument(f, model);
  const std::string format = TextArgument(f, "color_format", colorFormat);
  const std::vector<std::string>& formats = FixedTables().colorFormatNames;
  if (!format.empty() && std::find(formats.begin(), formats.end(), format) == formats.end()) {
    std::string known;
    for (const std::string& name : formats) known += "'" + name + "', ";
    RaiseValue(f, "color_format must be " + known + "or '', got '" + format + "'");
  }
  settings.colorFormat = format;
  settings.parameters.differencePercent = PercentArgument(f, percent);
  if (!py::isinstance<py::sequence>(sobel) || py::isinstance<py::str>(sobel) ||
      py::len(sobel) != 2) {
    RaiseType(f, "sobel must be a pair (x_order, y_order) of ints");
  }
  const py::sequence pair = py::reinterpret_borrow<py::sequence>(sobel);
  settings.parameters.sobelX = IntArgument(f, "sobel[0]", pair[0]);
  settings.parameters.sobelY = IntArgument(f, "sobel[1]", pair[1]);
  if (!py::isinstance<py::bool_>(crosshair)) {
    RaiseType(f, "crosshair must be a bool, got " +
                     std::string(py::str(py::type::handle_of(crosshair).attr("__name__"))));
  }
  settings.parameters.crosshair = crosshair.cast<bool>();

  // A frame is taken as the headless command reads an image file: default header texts for its
  // channel count, top row first.
  PassArguments pass;
  pass.input = PrepareInput(array);
  pass.setup = SetUpPass(settings, pass.input.image.mat.size(), pass.input.image.channels());
  if (pass.setup.sobel) {
    const std::string why = SobelRefusal(settings.parameters.sobelX, settings.parameters.sobelY, 3);
    if (!why.empty()) RaiseValue(f, "sobel: " + why);
  }
  return pass;
}

namespace {

// The samples of run_pass's images that Python has let go of, kept for the next calls: new
// images at 1920 x 1080 cost more in page faults than the pass itself.
class SamplePool {
 public:
  // Samples of `size` and `type` from the pool, or none.
  cv::Mat Take(cv::Size size, int type) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->size() == size && it->type() == type) {
        cv::Mat m = std::move(*it);
        kept_.erase(it);
        bytes_ -= m.total() * m.elemSize();
        return m;
      }
    }
    return {};
  }
  // Keeps samples no one else holds, while the pool has room; the oldest make way.
  void Give(cv::Mat m) {
    if (m.empty() || m.u == nullptr || m.u->refcount != 1 || !m.isContinuous()) return;
    const size_t bytes = m.total() * m.elemSize();
    if (bytes > kMaxBytes) return;
    std::lock_guard<std::mutex> lock(mutex_);
    while (!kept_.empty() && bytes_ + bytes > kMaxBytes) {
      bytes_ -= kept_.front().total() * kept_.front().elemSize();
      kept_.erase(kept_.begin());
    }
    bytes_ += bytes;
    kept_.push_back(std::move(m));
  }

 private:
  static constexpr size_t kMaxBytes = size_t(64) << 20;
  std::mutex mutex_;
  std::vector<cv::Mat> kept_;
  size_t bytes_ = 0;
};

// One pool for the process, never destroyed: arrays may outlive the module's statics.
SamplePool& Pool() {
  static SamplePool* pool = new SamplePool;
  return *pool;
}

// An image of `size` with `channels` channels over pooled samples, or null when none fit.
ImagePtr Pooled(cv::Size size, int channels) {
  cv::Mat m = Pool().Take(size, CV_8UC(channels));
  return m.empty() ? nullptr : WrapImage(m);
}

// An array owning an image whose samples go back to the pool when Python lets go of it.
py::array ArrayReturning(ImagePtr image) {
  const cv::Mat& mat = image->mat;
  std::vector<py::ssize_t> dims{mat.rows, mat.cols};
  std::vector<py::ssize_t> strides{py::ssize_t(mat.step[0]), py::ssize_t(mat.elemSize())};
  if (mat.channels() > 1) {
    dims.push_back(mat.channels());
    strides.push_back(1);
  }
  void* data = mat.data;
  py::capsule owner(image.release(), [](void* p) {
    Image* kept = static_cast<Image*>(p);
    Pool().Give(std::move(kept->mat));
    delete kept;
  });
  return py::array(py::dtype::of<uint8_t>(), dims, strides, data, owner);
}

}  // namespace

WorkingImages RunCheckedPass(const PassArguments& pass) {
  WorkingImages images;
  const cv::Size size = pass.input.image.mat.size();
  const int channels = pass.input.image.channels();
  images.sourceImage = Pooled(size, channels);
  images.colorImage = Pooled(size, pass.setup.counts.color);
  images.edgeImage = Pooled(size, pass.setup.counts.edge);
  bool ready = false;
  {
    py::gil_scoped_release unlocked;
    // Pooled samples start as new images' do where the pass leaves them: the edge map's border,
    // a fourth color channel. The source takes the whole frame (its own size and channel count,
    // 8-bit), and one or three color channels are written whole.
    if (images.sourceImage && images.colorImage && images.edgeImage) {
      if (pass.setup.counts.color != 1 && pass.setup.counts.color != 3) {
        images.colorImage->mat.setTo(cv::Scalar::all(0));
      }
      images.edgeImage->mat.setTo(cv::Scalar::all(pass.setup.sobel ? 0 : 255));
      ready = true;
    } else {
      ready = AllocateWorkingImages(images, size, channels, pass.setup.counts);
    }
    if (ready) morvik::RunPass(pass.input.image, images, pass.setup.parameters);
  }
  if (!ready) throw std::bad_alloc();
  return images;
}

py::tuple RunPass(const py::object& frame, const py::object& model,
                  const py::object& colorFormat, const py::object& percent,
                  const py::object& sobel, const py::object& crosshair, const py::object& order) {
  constexpr const char* f = "run_pass";
  const std::string sequence = TextArgument(f, "order", order);
  if (sequence != "BGR" && sequence != "RGB") {
    RaiseValue(f, "order must be 'BGR' or 'RGB', got '" + sequence + "'");
  }
  const PassArguments pass =
      PassArgumentsOf(f, frame, model, colorFormat, percent, sobel, crosshair, sequence);
  WorkingImages images = RunCheckedPass(pass);
  py::array results[] = {ArrayReturning(std::move(images.sourceImage)),
                         ArrayReturning(std::move(images.colorImage)),
                         ArrayReturning(std::move(images.edgeImage))};
  // Three-channel results come back in the frame's order.
  if (sequence == "RGB") {
    for (py::array& result : results) {
      if (result.ndim() == 3) result = ChannelsReversed(result);
    }
  }
  return py::make_tuple(results[0], results[1], results[2]);
}

namespace {

// A read-only array over an image's samples that keeps them alive, however the image changes.
py::array ArrayOver(const Image& image) {
  const cv::Mat& mat = image.mat;
  std::vector<py::ssize_t> dims{mat.rows, mat.cols};
  std::vector<py::ssize_t> strides{py::ssize_t(mat.step[0]), py::ssize_t(mat.elemSize())};
  if (mat.channels() > 1) {
    dims.push_back(mat.channels());
    strides.push_back(1);
  }
  auto* shared = new cv::Mat(mat);
  py::capsule owner(shared, [](void* p) { delete static_cast<cv::Mat*>(p); });
  py::array array(py::dtype::of<uint8_t>(), dims, strides, mat.data, owner);
  array.attr("setflags")(py::arg("write") = false);
  return array;
}

bool Fits(const ImagePtr& image, cv::Size size, int channels) {
  return image && image->mat.size() == size && image->channels() == channels;
}

}  // namespace

KeptPass::KeptPass(py::object model, py::object colorFormat, py::object percent,
                   py::object sobel, py::object crosshair)
    : model_(std::move(model)),
      colorFormat_(std::move(colorFormat)),
      percent_(std::move(percent)),
      sobel_(std::move(sobel)),
      crosshair_(std::move(crosshair)) {
  const py::array probe = py::array_t<uint8_t>(std::vector<py::ssize_t>{1, 1, 3});
  PassArgumentsOf("Pass", probe, model_, colorFormat_, percent_, sobel_, crosshair_);
}

py::tuple KeptPass::Run(const py::object& frame) {
  const PassArguments pass =
      PassArgumentsOf("Pass.run", frame, model_, colorFormat_, percent_, sobel_, crosshair_);
  const cv::Size size = pass.input.image.mat.size();
  bool ready = Fits(images_.sourceImage, size, pass.input.image.channels()) &&
               Fits(images_.colorImage, size, pass.setup.counts.color) &&
               Fits(images_.edgeImage, size, pass.setup.counts.edge);
  {
    py::gil_scoped_release unlocked;
    if (!ready) {
      images_ = WorkingImages{};
      ready = AllocateWorkingImages(images_, size, pass.input.image.channels(), pass.setup.counts);
    }
    if (ready) morvik::RunPass(pass.input.image, images_, pass.setup.parameters);
  }
  if (!ready) throw std::bad_alloc();
  return py::make_tuple(ArrayOver(*images_.sourceImage), ArrayOver(*images_.colorImage),
                        ArrayOver(*images_.edgeImage));
}

}  // namespace morvik::python
