/*
 * Writes Motion-JPEG AVI files through the writer and checks them both from outside, by decoding
 * them with real players, and from inside, by parsing the RIFF bytes. ReadLayout collects the
 * parts, counts and indexes of a finished file and notes the first broken reference, and
 * ExpectLayout then compares these with the number of frames written. The layout is read only
 * after Close has returned, including the runs where Close reports failure because the video was
 * cut short. Part limits far below the normal one make small videos split into many parts.
 */
#include "record/avi_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "tests/support/files.h"
#include "tests/support/played_video.h"
#include "tests/support/row_name.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"
#include "tests/support/video_readers.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;

// A frame whose picture changes with its number, so that decoded frames can be told apart.
cv::Mat BarFrame(cv::Size size, int channels, int number) {
  cv::Mat frame(size, CV_8UC(channels), cv::Scalar::all(40));
  // The bar moves 7 pixels a frame and wraps before it would leave the picture, so the width must
  // exceed 10. At width 320, frame 3 has it on columns 21 to 30.
  cv::rectangle(frame, cv::Rect((number * 7) % (size.width - 10), 2, 10, size.height - 4),
                cv::Scalar::all(220), cv::FILLED);
  return frame;
}

// The defaults stand for a video that gave no picture: an empty size, and -1 for a bar that was
// not found.
struct Played {
  int frames = 0;
  double rate = 0;
  cv::Size size;
  double firstBarX = -1;  // centre of the bright bar of the first frame
};

// Thresholding at 128 parses the bar (220) from the background (40) with room for JPEG loss. The
// binary moments then give the mean column of the bright pixels.
Played Play(const fs::path& path) {
  const testing::PlayedVideo video = testing::PlayVideo(path);
  Played p;
  p.frames = video.frames;
  p.rate = video.rate;
  if (video.first.empty()) return p;
  p.size = video.first.size();
  cv::Mat gray, bright;
  cv::cvtColor(video.first, gray, cv::COLOR_BGR2GRAY);
  cv::threshold(gray, bright, 128, 255, cv::THRESH_BINARY);
  const cv::Moments m = cv::moments(bright, true);
  if (m.m00 > 0) p.firstBarX = m.m10 / m.m00;
  return p;
}

struct VideoCase {
  const char* name;
  cv::Size size;
  int channels;
  double rate;
  int frames;
};

class MjpegAvi : public ::testing::TestWithParam<VideoCase> {};

TEST_P(MjpegAvi, PlaysEveryFrameAtItsRate) {
  const VideoCase& c = GetParam();
  testing::TempFolder folder("avi");
  const fs::path path = folder / "EDGE1.avi";
  std::string error;
  auto writer = OpenMjpegAvi(path, c.size, c.rate, error);
  ASSERT_TRUE(writer) << error;
  for (int i = 0; i < c.frames; ++i) {
    ASSERT_TRUE(writer->Write(BarFrame(c.size, c.channels, i), error)) << error;
  }
  ASSERT_TRUE(writer->Close(error)) << error;
  EXPECT_EQ(writer->frames(), c.frames);
  const Played played = Play(path);
  EXPECT_EQ(played.frames, c.frames);
  EXPECT_NEAR(played.rate, c.rate, 0.01);
  EXPECT_EQ(played.size, c.size);
  // Frame 0 has its bar on columns 0 to 9, mean 4.5, which is within 3.5 to 6.5. Frame 1 would
  // give 11.5, so a lost first frame fails here.
  EXPECT_NEAR(played.firstBarX, 5.0, 1.5);
}

// The odd size does not divide into whole JPEG blocks, and 29.97 shows that the rate is not
// rounded to a whole number.
INSTANTIATE_TEST_SUITE_P(Cases, MjpegAvi,
                         ::testing::Values(VideoCase{"Color", {320, 240}, 3, 25.0, 12},
                                           VideoCase{"GrayOddSize", {161, 121}, 1, 5.0, 7},
                                           VideoCase{"FractionalRate", {160, 120}, 3, 29.97, 3},
                                           VideoCase{"OneFrame", {1920, 1080}, 3, 30.0, 1}),
                         RowName);

TEST(MjpegAviFile, NeverReplacesAFileAndRefusesOtherFrames) {
  testing::TempFolder folder("avi");
  const fs::path path = folder / "SOURCE1.avi";
  std::ofstream(path) << "earlier";
  std::string error;
  EXPECT_FALSE(OpenMjpegAvi(path, {160, 120}, 5, error));
  EXPECT_NE(error.find("SOURCE1.avi"), std::string::npos) << error;
  // Still the 7 bytes of "earlier": the refused open must not have truncated the file.
  EXPECT_EQ(fs::file_size(path), 7u);

  auto writer = OpenMjpegAvi(folder / "COLOR1.avi", {160, 120}, 5, error);
  ASSERT_TRUE(writer) << error;
  // cv::Mat takes rows first, so this frame is 161 wide, one column too many. The next has the
  // right size but 16-bit samples.
  EXPECT_FALSE(writer->Write(cv::Mat(120, 161, CV_8UC3, cv::Scalar::all(0)), error));
  EXPECT_FALSE(writer->Write(cv::Mat(120, 160, CV_16UC3, cv::Scalar::all(0)), error));
  // Refused frames do not spoil the writer: it still closes cleanly, into a file of no frames.
  EXPECT_TRUE(writer->Close(error)) << error;
  EXPECT_EQ(Play(folder / "COLOR1.avi").frames, 0);
}

// The RIFF structure of a written file, read back byte by byte.
struct Layout {
  struct Part {
    std::string form;  // "AVI " or "AVIX"
    // `at` is the offset of the RIFF tag. `size` is the header's own field, which leaves out the 8
    // bytes of tag and size, so a part ends at at + 8 + size.
    uint64_t at = 0, size = 0;
  };
  std::vector<Part> parts;
  uint32_t avihFrames = 0, strhLength = 0, dmlhFrames = 0;
  uint32_t idx1Entries = 0;
  bool hasIdx1 = false;
  // One super-index entry: where a part's ix00 chunk starts, its length with the 8-byte header,
  // and how many frames it lists.
  struct Super {
    uint64_t at;
    uint32_t size, frames;
  };
  std::vector<Super> super;
  std::string fault;  // the first thing found wrong in the indexes; empty when none
};

// A read past the end gives 0 instead of failing, so a truncated file shows up as a wrong count or
// a missing tag. The copy assumes a little-endian host.
uint32_t Le32(const std::string& d, uint64_t at) {
  uint32_t v = 0;
  if (at + 4 <= d.size()) std::memcpy(&v, d.data() + at, 4);
  return v;
}
uint64_t Le64(const std::string& d, uint64_t at) {
  return Le32(d, at) | (uint64_t(Le32(d, at + 4)) << 32);
}
// `tag` must be exactly four characters, since compare sets the whole of it against four bytes of
// the file.
bool TagAt(const std::string& d, uint64_t at, const char* tag) {
  return at + 4 <= d.size() && d.compare(at, 4, tag) == 0;
}

// The offset of the first chunk `tag` (or list "LIST form") within [begin, end), looking into
// lists; 0 when none.
uint64_t FindChunk(const std::string& d, uint64_t begin, uint64_t end, const char* tag) {
  for (uint64_t at = begin; at + 8 <= end;) {
    const uint64_t size = Le32(d, at + 4);
    // "LIST movi": a list of that form.
    if (std::strlen(tag) == 9 ? TagAt(d, at, "LIST") && TagAt(d, at + 8, tag + 5)
                              : TagAt(d, at, tag)) {
      return at;
    }
    if (TagAt(d, at, "LIST") || TagAt(d, at, "RIFF")) {
      // A list's children start after 12 bytes: tag, size and form. They end where the list's own
      // size says.
      if (const uint64_t inner = FindChunk(d, at + 12, at + 8 + size, tag)) return inner;
    }
    // Chunks are padded to even length and the size field leaves the pad out: a chunk of size 5
    // takes 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  // 0 can mean "none" because offset 0 holds the file's own RIFF header, and ReadLayout searches
  // from 12.
  return 0;
}

Layout ReadLayout(const fs::path& path) {
  const std::string d = testing::ReadAll(path);
  Layout l;
  for (uint64_t at = 0; at + 12 <= d.size();) {
    if (!TagAt(d, at, "RIFF")) {
      l.fault = "no RIFF at " + std::to_string(at);
      return l;
    }
    l.parts.push_back({d.substr(at + 8, 4), at, Le32(d, at + 4)});
    // Parts must follow each other without a gap, or the next pass finds no RIFF tag and records a
    // fault.
    at += 8 + l.parts.back().size;
  }
  if (l.parts.empty()) return l;
  const uint64_t firstEnd = 8 + l.parts[0].size;
  // FindChunk returns the offset of the chunk's header, so each field offset here includes 8 bytes
  // for it: 24 is byte 16 of the avih data.
  if (const uint64_t avih = FindChunk(d, 12, firstEnd, "avih")) l.avihFrames = Le32(d, avih + 24);
  if (const uint64_t strh = FindChunk(d, 12, firstEnd, "strh")) l.strhLength = Le32(d, strh + 40);
  if (const uint64_t dmlh = FindChunk(d, 12, firstEnd, "dmlh")) l.dmlhFrames = Le32(d, dmlh + 8);
  if (const uint64_t idx1 = FindChunk(d, 12, firstEnd, "idx1")) {
    l.hasIdx1 = true;
    // An idx1 entry is 16 bytes: tag, flags, offset, size.
    l.idx1Entries = Le32(d, idx1 + 4) / 16;
    // The idx1 offsets count from the "movi" form word, 8 bytes into the list, so a frame directly
    // after that word has offset 4.
    const uint64_t movi = FindChunk(d, 12, firstEnd, "LIST movi") + 8;
    for (uint32_t i = 0; i < l.idx1Entries && l.fault.empty(); ++i) {
      const uint64_t chunk = movi + Le32(d, idx1 + 8 + 16 * i + 8);
      if (!TagAt(d, chunk, "00dc") || Le32(d, chunk + 4) != Le32(d, idx1 + 8 + 16 * i + 12)) {
        l.fault = "idx1 entry " + std::to_string(i) + " points at no frame of its size";
      }
    }
  }
  const uint64_t indx = FindChunk(d, 12, firstEnd, "indx");
  if (indx == 0) return l;
  // The super-index has a 32-byte head, with the count of used entries at 12. Entries past that
  // count are not read.
  const uint32_t used = Le32(d, indx + 12);
  for (uint32_t i = 0; i < used; ++i) {
    const uint64_t e = indx + 32 + 16 * uint64_t(i);
    l.super.push_back({Le64(d, e), Le32(d, e + 8), Le32(d, e + 12)});
  }
  // Every standard index lies in a part and points at frames of that part, of their sizes.
  for (size_t i = 0; i < l.super.size() && l.fault.empty(); ++i) {
    // Entry i must belong to part i, so the super-index has to list the parts in file order.
    const Layout::Super& s = l.super[i];
    const std::string name = "ix00 of part " + std::to_string(i);
    if (i >= l.parts.size() || s.at < l.parts[i].at ||
        s.at + s.size > l.parts[i].at + 8 + l.parts[i].size || !TagAt(d, s.at, "ix00") ||
        Le32(d, s.at + 4) + 8 != s.size || Le32(d, s.at + 12) != s.frames) {
      l.fault = name + " is not where the super-index says";
      break;
    }
    // Frame offsets in an ix00 chunk are 32-bit and relative to this 64-bit base, which lets a
    // part lie beyond 4 GiB.
    const uint64_t base = Le64(d, s.at + 20);
    for (uint32_t f = 0; f < s.frames; ++f) {
      const uint64_t data = base + Le32(d, s.at + 32 + 8 * uint64_t(f));
      const uint32_t size = Le32(d, s.at + 36 + 8 * uint64_t(f));
      // Unlike idx1, ix00 points at the frame's data, so the chunk's tag and size are the 8 bytes
      // before it. The sizes must match in full, which also requires the top bit, OpenDML's mark
      // for a frame that is not a key frame, to be clear.
      if (data < l.parts[i].at + 8 || !TagAt(d, data - 8, "00dc") || Le32(d, data - 4) != size) {
        l.fault = name + " entry " + std::to_string(f) + " points at no frame of its size";
        break;
      }
    }
  }
  return l;
}

// Checks that the file's parts cover it, and that its counts and indexes agree on `frames`.
void ExpectLayout(const fs::path& path, int frames, uint64_t partLimit, bool lastIndexed = true) {
  const Layout l = ReadLayout(path);
  EXPECT_EQ(l.fault, "");
  // A fatal failure leaves only this helper; the calling test goes on to its next check.
  ASSERT_FALSE(l.parts.empty());
  uint64_t end = 0;
  for (size_t i = 0; i < l.parts.size(); ++i) {
    EXPECT_EQ(l.parts[i].form, i == 0 ? "AVI " : "AVIX") << "part " << i;
    end += 8 + l.parts[i].size;
    // A part outgrows its limit only to hold one frame.
    if (i < l.super.size() && l.super[i].frames > 1) {
      EXPECT_LE(8 + l.parts[i].size, partLimit) << "part " << i;
    }
  }
  EXPECT_EQ(end, fs::file_size(path));
  // dmlh and strh count the whole video, while avih and idx1, compared at the end, cover the first
  // part alone.
  EXPECT_EQ(l.dmlhFrames, uint32_t(frames));
  EXPECT_EQ(l.strhLength, uint32_t(frames));
  // With lastIndexed false the last part has no ix00, so its frames are missing from the
  // super-index and the sum is not compared.
  const size_t indexed = lastIndexed ? l.parts.size() : l.parts.size() - 1;
  ASSERT_EQ(l.super.size(), indexed);
  uint64_t inIndex = 0;
  for (const Layout::Super& s : l.super) inIndex += s.frames;
  if (lastIndexed) {
    EXPECT_EQ(inIndex, uint64_t(frames));
  }
  if (l.super.empty()) return;
  EXPECT_TRUE(l.hasIdx1);
  EXPECT_EQ(l.idx1Entries, l.super[0].frames);
  EXPECT_EQ(l.avihFrames, l.super[0].frames);
}

// Checks that OpenCV, GStreamer and FFmpeg each play every frame, in order.
void ExpectEveryPlayerPlays(const fs::path& path, int frames) {
  // Callers must have written NumberedFrame pictures with numbers rising from 0, so that order can
  // be checked as well as count.
  for (const testing::VideoReader reader :
       {testing::VideoReader::OpenCv, testing::VideoReader::Gstreamer}) {
    const testing::ReadBack read = testing::ReadEveryFrame(path, reader);
    EXPECT_TRUE(read.opened) << testing::ReaderName(reader);
    EXPECT_EQ(read.frames, frames) << testing::ReaderName(reader);
    EXPECT_EQ(read.firstMisplaced, -1) << testing::ReaderName(reader);
  }
  EXPECT_EQ(testing::FfprobeFrames(path), frames);
  EXPECT_EQ(testing::FfmpegComplaints(path), "");
}

struct PartsCase {
  const char* name;
  cv::Size size;
  int channels;
  uint64_t partLimit;
  int frames;
  // A lower bound, as the exact number of parts depends on how well the frames compress.
  size_t leastParts;
};

class MjpegAviParts : public ::testing::TestWithParam<PartsCase> {};

TEST_P(MjpegAviParts, EveryPlayerPlaysEveryFrameOfEveryPart) {
  const PartsCase& c = GetParam();
  testing::TempFolder folder("avi");
  const fs::path path = folder / "SOURCE1.avi";
  std::string error;
  auto writer = OpenMjpegAviInParts(path, c.size, 12.5, c.partLimit, error);
  ASSERT_TRUE(writer) << error;
  for (int i = 0; i < c.frames; ++i) {
    ASSERT_TRUE(writer->Write(testing::NumberedFrame(c.size, c.channels, i), error)) << error;
  }
  ASSERT_TRUE(writer->Close(error)) << error;
  EXPECT_EQ(writer->frames(), c.frames);
  EXPECT_GE(ReadLayout(path).parts.size(), c.leastParts);
  ExpectLayout(path, c.frames, c.partLimit);
  ExpectEveryPlayerPlays(path, c.frames);
  EXPECT_NEAR(testing::ReadEveryFrame(path, testing::VideoReader::OpenCv).rate, 12.5, 0.01);
}

// A limit of 1 byte is below the size of any frame, so each part closes after one: 7 frames, 7
// parts.
INSTANTIATE_TEST_SUITE_P(
    Cases, MjpegAviParts,
    ::testing::Values(PartsCase{"OnePart", {160, 120}, 3, kAviPartLimit, 30, 1},
                      PartsCase{"TwoParts", {320, 240}, 3, 96 << 10, 30, 2},
                      PartsCase{"ManyGrayParts", {161, 121}, 1, 16 << 10, 150, 6},
                      PartsCase{"OneFrameEachPart", {160, 120}, 3, 1, 7, 7}),
    RowName);

TEST(MjpegAviFile, AVideoOfAsManyPartsAsItsSuperIndexHoldsEndsThereAndPlays) {
  testing::TempFolder folder("avi");
  const fs::path path = folder / "SOURCE1.avi";
  std::string error;
  // A part of one frame each: the super-index fills after kAviMostParts frames.
  auto writer = OpenMjpegAviInParts(path, {160, 120}, 25, 1, error);
  ASSERT_TRUE(writer) << error;
  int written = 0;
  // The bound allows one write more than the super-index has room for. That write must be the one
  // refused; if it succeeded, `written` would end at kAviMostParts + 1.
  while (written <= int(kAviMostParts) &&
         writer->Write(testing::NumberedFrame({160, 120}, 1, written), error)) {
    ++written;
  }
  EXPECT_EQ(written, int(kAviMostParts));
  EXPECT_EQ(error, "the video is as long as one file can be");
  // Close reports that the video was cut short, yet the file must be complete and playable, as the
  // checks below require.
  EXPECT_FALSE(writer->Close(error));
  EXPECT_EQ(writer->frames(), written);
  ExpectLayout(path, written, 1);
  ExpectEveryPlayerPlays(path, written);
}

struct FullDiskCase {
  const char* name;
  uint64_t partLimit;
  cv::Size noise;  // the noisy area of each frame: the larger, the fewer frames fill the disk
};

class MjpegAviFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(MjpegAviFullDisk, CutsTheVideoAtItsLastCompleteFrame) {
  testing::TempFolder folder("avi");
  const fs::path disk = folder / "disk";
  fs::create_directories(disk);
  // Declared after `folder` and before `writer`, so the writer is destroyed first, then the small
  // disk, then the folder. Keep this order, as the open file lies on that disk.
  testing::SmallDisk small(disk, "1m");
  if (!small.mounted()) GTEST_SKIP() << "no permission to mount a small tmpfs here";
  std::string error;
  auto writer =
      OpenMjpegAviInParts(disk / "SOURCE1.avi", {160, 120}, 10, GetParam().partLimit, error);
  ASSERT_TRUE(writer) << error;
  cv::Mat fill(120, 160, CV_8UC3, cv::Scalar::all(90));
  // The fixed seed gives the same noise on every run.
  cv::RNG rng(240);
  int written = 0;
  for (int i = 0; i < 5000; ++i) {
    // Noise compresses badly: the disk fills soon.
    rng.fill(fill(cv::Rect({0, 120 - GetParam().noise.height}, GetParam().noise)), cv::RNG::UNIFORM,
             0, 256);
    if (!writer->Write(testing::NumberedFrame({160, 120}, 3, i, fill), error)) break;
    ++written;
  }
  // The loop must have ended on a refused write, not by running out of frames.
  ASSERT_LT(written, 5000);
  EXPECT_GT(written, 0);
  EXPECT_EQ(error, "the disk is full");
  // Another file (the recording's other videos) takes whatever room is left before the close.
  {
    std::ofstream neighbour(disk / "COLOR1.avi", std::ios::binary);
    const std::string block(4096, 'x');
    // Flushing after each block makes a full disk show at once instead of leaving data in the
    // stream's buffer.
    while (neighbour.write(block.data(), std::streamsize(block.size())) && neighbour.flush()) {
    }
  }
  // The neighbour has used up the free space, so Close cannot count on getting more for the
  // indexes.
  EXPECT_FALSE(writer->Close(error));
  EXPECT_EQ(error, "the disk is full");
  // Every frame written stays, with the index of its part.
  EXPECT_EQ(writer->frames(), written);
  // lastIndexed keeps its default of true: even the part that was cut needs its ix00.
  ExpectLayout(disk / "SOURCE1.avi", written, GetParam().partLimit);
  ExpectEveryPlayerPlays(disk / "SOURCE1.avi", written);
}

// Each frame of the first part costs 24 bytes of index, 16 in idx1 and 8 in ix00, so 1000 small
// frames need about 24000 bytes. With 64 KiB parts, the index work is spread over the parts
// instead.
INSTANTIATE_TEST_SUITE_P(Cases, MjpegAviFullDisk,
                         ::testing::Values(FullDiskCase{"OnePart", kAviPartLimit, {160, 88}},
                                           FullDiskCase{"ManyParts", 64 << 10, {160, 88}},
                                           // An index larger than the room a cut frame leaves.
                                           FullDiskCase{
                                               "ManySmallFrames", kAviPartLimit, {24, 24}}),
                         RowName);

}  // namespace
}  // namespace morvik
