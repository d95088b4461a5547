#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "pixel/bilinear.h"
#include "pixel/checks.h"
#include "pixel/cpu.h"
#include "pixel/fast.h"
#include "pixel/ops.h"
#include "pixel/workers.h"

// The entry points the rest of the system calls; each picks the fastest path for this machine
// and splits large images over the pixel threads.
namespace morvik {

namespace {

// The kernels of the active level; none (the scalar reference) where no fast kernels are built.
const fast::Kernels* ActiveKernels() {
#if defined(MORVIK_X86_KERNELS)
  switch (ActiveSimdLevel()) {
    case SimdLevel::kAvx2:
      return &fast::Avx2Kernels();
    case SimdLevel::kSse41:
      return &fast::Sse41Kernels();
    case SimdLevel::kNone:
      break;
  }
#endif
  return nullptr;
}

fast::View ViewOf(const Image& image) {
  return {const_cast<uint8_t*>(image.mat.data), image.mat.step[0], image.width(), image.height(),
          image.channels()};
}

// Below this many bytes of work per thread, waking a second thread costs more than it saves.
constexpr size_t kMinBytesPerThread = size_t(1) << 18;

// Runs body(y0, y1) over the rows 0 .. rows-1, split over the pixel threads when the work is
// large enough.
void ForRows(int rows, size_t bytesPerRow, const std::function<void(int, int)>& body) {
  const size_t byWork = size_t(rows) * bytesPerRow / kMinBytesPerThread;
  const int threads = int(std::min<size_t>({size_t(PixelThreads()), size_t(rows), byWork}));
  fast::RunOnRows(rows, threads, body);
}

// Sobel kernel of aperture 3 for one derivative order: smoothing, first and second difference.
constexpr int kSobel3[3][3] = {{1, 2, 1}, {-1, 0, 1}, {1, -2, 1}};

}  // namespace

int ConvertColorModel(const Image* input, Image* output, int code) {
  const fast::Kernels* kernels = ActiveKernels();
  if (kernels == nullptr) return reference::ConvertColorModel(input, output, code);
  if (detail::CheckConvert(input, output, code) != 0) return -1;
  const fast::View in = ViewOf(*input), out = ViewOf(*output);
  const bool blueFirst = PositionsFor(*input).blue == 0;
  const size_t rowBytes = size_t(in.width) * size_t(std::max(in.channels, out.channels));
  ForRows(in.height, rowBytes,
          [&](int y0, int y1) { kernels->convert(in, out, code, blueFirst, y0, y1); });
  return code;
}

int DetectEdgesDifference(const Image* input, Image* output, int percent) {
  const int check = detail::CheckDifference(input, output);
  if (check != 1) return check;
  const fast::Kernels* kernels = ActiveKernels();
  const int used = percent == 0 ? 5 : percent;
  if (kernels == nullptr || used < 1 || used > 256 || input->width() < fast::kMinStencilWidth) {
    return reference::DetectEdgesDifference(input, output, percent);
  }
  const fast::View in = ViewOf(*input), out = ViewOf(*output);
  // A three-channel input writes one-, three- or four-channel outputs only.
  if (in.channels == 3 && out.channels != 1 && out.channels != 3 && out.channels != 4) {
    return out.channels;
  }
  if (in.height < 2) return out.channels;
  const size_t rowBytes = size_t(in.width) * size_t(std::max(in.channels, out.channels));
  ForRows(in.height - 1, rowBytes,
          [&](int y0, int y1) { kernels->difference(in, out, used, y0, y1); });
  return out.channels;
}

int DetectEdgesSobel(const Image* input, Image* output, int xOrder, int yOrder, int aperture) {
  int size = 0;
  const int check = detail::CheckSobel(input, output, xOrder, yOrder, aperture, &size);
  if (check != 1) return check;
  const fast::Kernels* kernels = ActiveKernels();
  if (kernels == nullptr || size != 3 || input->width() < fast::kMinStencilWidth) {
    return reference::DetectEdgesSobel(input, output, xOrder, yOrder, aperture);
  }
  // The sum of the two derivatives is one 3 x 3 kernel: rows weigh y, columns x.
  int taps[9];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      taps[3 * r + c] =
          kSobel3[yOrder][r] * kSobel3[xOrder][c] + kSobel3[xOrder][r] * kSobel3[yOrder][c];
    }
  }
  const fast::View in = ViewOf(*input), out = ViewOf(*output);
  ForRows(in.height, size_t(in.width),
          [&](int y0, int y1) { kernels->sobel3(in, out, taps, y0, y1); });
  return 0;
}

int CopySamples(const cv::Mat& from, cv::Mat& to, bool bottomUp) {
  if (from.empty() || from.dims != 2 || from.size() != to.size() || from.type() != to.type()) {
    return -1;
  }
  if (from.data == to.data) {
    // The same samples: in place, a row copy would read rows it has already overwritten.
    if (!bottomUp) return 0;
    try {
      cv::flip(to, to, 0);
    } catch (const cv::Exception&) {
      return -1;
    }
    return 0;
  }
  const size_t rowBytes = size_t(from.cols) * from.elemSize();
  const int rows = from.rows;
  ForRows(rows, rowBytes, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      std::memcpy(to.ptr(y), from.ptr(bottomUp ? rows - 1 - y : y), rowBytes);
    }
  });
  return 0;
}

int CopyConvertDifference(const cv::Mat& frame, Image* source, Image* color, int code,
                          Image* edge, int percent) {
  const fast::Kernels* kernels = ActiveKernels();
  if (kernels == nullptr || source == nullptr || color == nullptr || edge == nullptr) {
    return kNotFused;
  }
  const cv::Mat& to = source->mat;
  if (frame.empty() || frame.dims != 2 || to.dims != 2 || frame.size() != to.size() ||
      frame.type() != to.type() || !source->is8U()) {
    return kNotFused;
  }
  const int used = percent == 0 ? 5 : percent;
  if (detail::CheckConvert(source, color, code) != 0 ||
      detail::CheckDifference(color, edge) != 1 || used < 1 || used > 256 ||
      color->width() < fast::kMinStencilWidth || color->height() < 2) {
    return kNotFused;
  }
  const fast::View in = ViewOf(*source), mid = ViewOf(*color), out = ViewOf(*edge);
  if (mid.channels == 3 && out.channels != 1 && out.channels != 3 && out.channels != 4) {
    return kNotFused;
  }
  // Each stage reads what the one before wrote: no two of the images may share samples.
  const uint8_t* data[] = {frame.data, in.data, mid.data, out.data};
  for (int a = 0; a < 4; ++a) {
    for (int b = a + 1; b < 4; ++b) {
      if (data[a] == data[b]) return kNotFused;
    }
  }
  const bool blueFirst = PositionsFor(*source).blue == 0;
  const int rows = in.height;
  const size_t rowBytes = size_t(in.width) * size_t(in.channels * 2 + mid.channels + out.channels);
  // Rows of the edge map whose three color rows lie within one block are made in that block,
  // while its rows are still in the cache; those that reach into a neighbouring block wait for
  // the end of all blocks.
  std::vector<uint8_t> made;
  try {
    made.assign(size_t(rows), 0);
  } catch (const std::bad_alloc&) {
    return kNotFused;
  }
  const size_t copyBytes = size_t(in.width) * size_t(in.channels);
  ForRows(rows, rowBytes, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) std::memcpy(in.data + size_t(y) * in.step, frame.ptr(y), copyBytes);
    kernels->convert(in, mid, code, blueFirst, y0, y1);
    const int first = y0 == 0 ? 0 : y0 + 1, end = std::min(y1 - 1, rows - 1);
    if (first < end) {
      kernels->difference(mid, out, used, first, end);
      std::memset(made.data() + first, 1, size_t(end - first));
    }
  });
  std::vector<int> left;
  for (int y = 0; y < rows - 1; ++y) {
    if (made[size_t(y)] == 0) left.push_back(y);
  }
  ForRows(int(left.size()), size_t(in.width) * size_t(mid.channels * 3 + out.channels),
          [&](int i0, int i1) {
            for (int i = i0; i < i1; ++i) {
              kernels->difference(mid, out, used, left[size_t(i)], left[size_t(i)] + 1);
            }
          });
  return out.channels;
}

void ScaleForDisplayAll(const Image* const images[], int count, cv::Size displaySize,
                        cv::Mat scaled[], int results[]) {
  if (count <= 0) return;
  // The planned copies' rows are shared out over the threads row by row of all copies alike:
  // unit u is row u / n of planned copy u % n, so that a thread's band of units covers the same
  // band of every copy, the rows its own band of the pass wrote. A copy the planned scaling does
  // not cover (the same size, exact halving, other sample types) is one unit of work after them,
  // made by cv::resize. Images too small for the pass to share out stay on one thread: the copies
  // alone would be made faster on two, but the other core then reads rows this one has just
  // written, and the next pass, writing them again, first takes them back (at 320 x 240 that
  // costs more than the copies).
  struct Copy {
    int index;
    std::shared_ptr<const BilinearPlan> plan;
    cv::Mat target;
  };
  std::vector<Copy> planned, others;
  size_t largest = 0;  // bytes of the largest image
  try {
    planned.reserve(size_t(count));
    others.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
      const Image* image = images[i];
      results[i] = -1;
      if (image == nullptr || displaySize.width < 8 || displaySize.height < 8 ||
          image->mat.empty()) {
        continue;
      }
      Copy c;
      c.index = i;
      const cv::Mat& from = image->mat;
      if (from.depth() == CV_8U && from.dims == 2) {
        c.plan = CachedBilinearPlan(from.size(), displaySize, from.channels());
      }
      largest = std::max(largest, from.total() * from.elemSize());
      if (!c.plan) {
        others.push_back(std::move(c));
        continue;
      }
      try {
        c.target = DisplayTarget(from, displaySize, scaled[i]);
      } catch (const cv::Exception&) {
        continue;  // no memory for this copy: it is refused, the others are made
      } catch (const std::bad_alloc&) {
        continue;
      }
      planned.push_back(std::move(c));
    }
  } catch (const std::bad_alloc&) {
    // No room even for the plans: no copy is made.
    for (int i = 0; i < count; ++i) results[i] = -1;
    return;
  }
  const int n = int(planned.size());
  const int rowUnits = n * displaySize.height;
  const int units = rowUnits + int(others.size());
  if (units == 0) return;
  std::unique_ptr<std::atomic<bool>[]> failed(new (std::nothrow) std::atomic<bool>[planned.size()]);
  if (!failed) return;
  for (int k = 0; k < n; ++k) failed[k].store(false);
  const fast::Kernels* kernels = ActiveKernels();
  ForRows(units, largest / size_t(units), [&](int u0, int u1) {
    thread_local std::vector<int16_t> work;
    const int a = std::min(u0, rowUnits), b = std::min(u1, rowUnits);
    for (int k = 0; k < n && a < b; ++k) {
      // The rows y of copy k whose unit y n + k lies in [a, b).
      const int y0 = (a - k + n - 1) / n, y1 = (b - k + n - 1) / n;
      if (y0 >= y1) continue;
      const Copy& c = planned[size_t(k)];
      try {
        if (work.size() < size_t(BilinearWork(*c.plan))) work.resize(size_t(BilinearWork(*c.plan)));
      } catch (const std::bad_alloc&) {
        failed[k].store(true);
        continue;
      }
      cv::Mat target = c.target;
      BilinearRows(*c.plan, images[c.index]->mat, target, y0, y1, work.data(), kernels);
    }
    for (int u = std::max(u0, rowUnits); u < u1; ++u) {
      const Copy& c = others[size_t(u - rowUnits)];
      results[c.index] = ScaleForDisplay(images[c.index], displaySize, scaled[c.index]);
    }
  });
  for (int k = 0; k < n; ++k) {
    const Copy& c = planned[size_t(k)];
    if (failed[k].load()) continue;
    scaled[c.index] = c.target;
    results[c.index] = 0;
  }
}

}  // namespace morvik
