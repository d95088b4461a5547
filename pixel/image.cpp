/*
 * Makes Image objects over newly allocated samples, over a matrix shared with the caller, or over
 * a padded buffer. Each way ends in SetDefaultHeaderTexts, so the texts follow from the channel
 * count alone. The two allocating functions check the size first and turn a failure to allocate
 * the samples into null.
 */
#include "pixel/image.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace morvik {

HeaderText MakeHeaderText(std::string_view text) {
  HeaderText out{};
  std::copy_n(text.begin(), std::min<size_t>(text.size(), out.size()), out.begin());
  return out;
}

std::string HeaderString(const HeaderText& text) {
  // With no zero byte the search ends at text.end(), so "BGRA" comes back whole.
  const auto end = std::find(text.begin(), text.end(), '\0');
  return std::string(text.begin(), end);
}

void SetDefaultHeaderTexts(Image& image) {
  switch (image.channels()) {
    case 1:
      image.colorModel = MakeHeaderText("GRAY");
      image.channelSeq = MakeHeaderText("GRAY");
      break;
    case 3:
      image.colorModel = MakeHeaderText("RGB");
      image.channelSeq = MakeHeaderText("BGR");
      break;
    case 4:
      image.colorModel = MakeHeaderText("RGB");
      image.channelSeq = MakeHeaderText("BGRA");
      break;
    default:
      image.colorModel = {};
      image.channelSeq = {};
  }
}

namespace {
// CV_MAKETYPE packs the channel count into a few bits, so a count out of range would give another
// type instead of an error.
bool SizeIsUsable(cv::Size size, int channels) {
  return size.width > 0 && size.height > 0 && channels >= 1 && channels <= CV_CN_MAX;
}
}  // namespace

ImagePtr CreateImage(cv::Size size, int depth, int channels) {
  if (!SizeIsUsable(size, channels)) return nullptr;
  auto image = std::make_unique<Image>();
  try {
    image->mat.create(size, CV_MAKETYPE(depth, channels));
  } catch (const cv::Exception&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  SetDefaultHeaderTexts(*image);
  return image;
}

ImagePtr WrapImage(const cv::Mat& mat, int origin) {
  auto image = std::make_unique<Image>();
  image->mat = mat;
  image->origin = origin;
  SetDefaultHeaderTexts(*image);
  return image;
}

ImagePtr CreateStridedImage(cv::Size size, int depth, int channels, size_t rowStride,
                            uchar padValue) {
  if (!SizeIsUsable(size, channels)) return nullptr;
  const size_t rowBytes = size_t(size.width) * CV_ELEM_SIZE(CV_MAKETYPE(depth, channels));
  // 161 three-channel 8-bit pixels take 483 bytes, so a stride of 484 passes; for 16-bit samples
  // an odd stride is refused.
  if (rowStride < rowBytes || rowStride % CV_ELEM_SIZE1(depth) != 0) return nullptr;
  // The buffer is a byte matrix with one row per image row, so a row must fit an int.
  if (rowStride > size_t(std::numeric_limits<int>::max())) return nullptr;
  try {
    cv::Mat buffer(size.height, int(rowStride), CV_8UC1, cv::Scalar(padValue));
    auto image = std::make_unique<Image>();
    image->mat =
        cv::Mat(size.height, size.width, CV_MAKETYPE(depth, channels), buffer.data, rowStride);
    // mat was built on a bare pointer and holds no reference; without this one the samples would
    // be freed with buffer.
    image->storage = buffer;
    SetDefaultHeaderTexts(*image);
    return image;
  } catch (const cv::Exception&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace morvik
