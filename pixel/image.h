#pragma once

#include <array>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <string_view>

namespace morvik {

// A four-character header text that needs no terminator when all four characters are used.
using HeaderText = std::array<char, 4>;

// Makes a header text from up to four characters; the rest are zero.
HeaderText MakeHeaderText(std::string_view text);

// The characters of a header text up to its first zero byte or its fourth character.
std::string HeaderString(const HeaderText& text);

// An image as the pixel operations see it: interleaved samples in a cv::Mat (any depth, any
// channel count, any row stride) with the channel-sequence and color-model texts and the row
// order flag that cv::Mat does not carry. "No image" is a null Image pointer.
struct Image {
  cv::Mat mat;
  HeaderText colorModel{};
  HeaderText channelSeq{};
  int origin = 0;   // 0: top row first in memory; non-zero: bottom row first
  cv::Mat storage;  // owns the samples when mat views a padded buffer

  int width() const { return mat.cols; }
  int height() const { return mat.rows; }
  int channels() const { return mat.channels(); }
  // Row stride in bytes.
  size_t widthStep() const { return mat.step[0]; }
  // True when the samples are 8-bit unsigned.
  bool is8U() const { return mat.depth() == CV_8U; }
  uchar* row(int y) { return mat.ptr<uchar>(y); }
  const uchar* row(int y) const { return mat.ptr<uchar>(y); }
};

using ImagePtr = std::unique_ptr<Image>;

// The header texts a new image of this channel count gets: "GRAY"/"GRAY" for 1, "RGB"/"BGR" for
// 3, "RGB"/"BGRA" for 4, empty otherwise.
void SetDefaultHeaderTexts(Image& image);

// Allocates an image of the given size, depth (CV_8U, CV_16U, ...) and channel count, with
// default header texts and top-row-first order; samples are uninitialised. Null when the size or
// the channel count cannot be allocated.
ImagePtr CreateImage(cv::Size size, int depth, int channels);

// Wraps an existing cv::Mat (sharing its samples) as an image with default header texts.
ImagePtr WrapImage(const cv::Mat& mat, int origin = 0);

// An image whose rows lie rowStride bytes apart in a buffer of its own, for padded strides such
// as 161 three-channel pixels in rows of 484 bytes. Padding bytes are set to padValue.
ImagePtr CreateStridedImage(cv::Size size, int depth, int channels, size_t rowStride,
                            uchar padValue = 0);

}  // namespace morvik
