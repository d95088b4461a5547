#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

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

void ScaleForDisplayAll(const Image* const images[], int count, cv::Size displaySize,
                        cv::Mat scaled[], int results[]) {
  if (count <= 0) return;
  // The copies are independent; each image is one "row" of work, weighed by the samples its
  // bilinear scaling reads.
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    if (images[i] != nullptr) bytes += images[i]->mat.total() * images[i]->mat.elemSize();
  }
  ForRows(count, bytes / size_t(count), [&](int first, int last) {
    for (int i = first; i < last; ++i)
      results[i] = ScaleForDisplay(images[i], displaySize, scaled[i]);
  });
}

}  // namespace morvik
