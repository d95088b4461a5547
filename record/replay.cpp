/*
 * Runs a recorded capture again and tells whether the result is the same. The record is parsed and
 * checked, its frame is read from the folder beside it, and one pass runs with the recorded
 * settings; each resulting view is then held against the record's digest and, where one is listed,
 * the capture's PNG copy. The checks build on each other: names and sizes are tested before they
 * are used to open files or allocate images. Replayed images are written out before the
 * comparison, so a replay that differs still leaves them to look at. The first failure or
 * difference ends the run.
 */
#include "record/replay.h"

#include <cerrno>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "pass/pass.h"
#include "pass/settings.h"
#include "record/capture.h"
#include "record/capture_numbers.h"
#include "record/output_folder.h"
#include "record/digest.h"
#include "record/write_once.h"

namespace morvik {

namespace {

// Ends a replay before anything has been written, which is why the list of written files is empty.
// Failures after the pass are told with another verdict.
ReplayResult Refuse(std::string message) {
  return {ReplayVerdict::CannotReplay, std::move(message), {}};
}

// Reads the file's bytes unchanged: binary mode keeps line ends as they are, which matters because
// the PNG copies read through here are hashed and compared byte for byte. An empty file gives an
// empty string, not nothing: the insertion then marks `text` as failed, and that stream's state is
// not tested.
std::optional<std::string> ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// A path in quotes for a message.
std::string Quoted(const std::filesystem::path& path) {
  std::string text = "'";
  text += path.string();
  text += "'";
  return text;
}

// A name the record may give: a file beside it, never a path elsewhere.
bool PlainName(const std::string& name) {
  // The two dot names need tests of their own because they hold no separator; "../a.png" is
  // already turned away by its slash. A name such as "a..b.png" passes.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

// The record's text; nothing, with the reason, when it cannot be read or is larger than a record
// may be (checked before it is read).
std::optional<std::string> ReadRecordText(const std::filesystem::path& path, std::string& error) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  // When the size cannot be had, `size` holds the largest possible value, so without the test of
  // `ec` a missing file would be reported as too large. It goes on to ReadText instead, whose
  // failure gives the "cannot read" message.
  if (!ec && size > kRecordMaxBytes) {
    error = Quoted(path) + ": the record is " + std::to_string(size) + " bytes, more than the " +
            std::to_string(kRecordMaxBytes) + " a record may have";
    return std::nullopt;
  }
  std::optional<std::string> text = ReadText(path);
  if (!text) error = "cannot read " + Quoted(path);
  return text;
}


// Finds the digest the record lists for a file name, or null when it lists none; of two entries
// with one name the first counts. The pointer leads into `record.files`, so it holds as long as
// the record lives and that list is not changed.
const FileDigest* Listed(const CaptureRecord& record, const std::string& name) {
  for (const FileDigest& f : record.files) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Reads the image with its own depth and channel count, since a conversion to three channels would
// make a gray or four-channel image differ from the replay. A decoder's exception ends as an empty
// image, just like a file that cannot be decoded, so callers test `empty()` alone.
cv::Mat ReadImage(const std::filesystem::path& path) {
  try {
    return cv::imread(path.string(), cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception&) {
    return {};
  }
}

// True when the bytes end with a PNG's closing IEND chunk: a copy cut short does not (and is
// told apart without the image library's complaints about it).
bool EndsAsPng(const std::string& bytes) {
  static constexpr unsigned char kEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  // The size is tested first, or the start of the comparison would lie before the string's
  // beginning. The cast is needed where `char` is signed: the byte 0xAE would be read as -82 and
  // not equal 174.
  return bytes.size() >= sizeof kEnd &&
         std::equal(std::begin(kEnd), std::end(kEnd), bytes.end() - sizeof kEnd,
                    [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

// Writes the replayed images into `folder` (made when missing and its parent exists) as
// SOURCE<k>.png, COLOR<k>.png and EDGE<k>.png, k the first number that no file of a capture's
// set there has, so that no file is replaced; `written` names each file written.
bool WriteReplayedSet(const std::filesystem::path& folder,
                      const std::vector<unsigned char> (&encoded)[3],
                      std::vector<std::string>& written, std::string& problem) {
  // The folder is prepared before a number is looked for, so an unusable one is reported with its
  // own reason and not as a failed write of the first image.
  const OutputFolder prepared = PrepareOutputFolder(folder);
  if (!prepared.usable) {
    problem = "output folder " + Quoted(folder) + " " + prepared.problem;
    return false;
  }
  static const char* const kNames[] = {"SOURCE", "COLOR", "EDGE"};
  int64_t number = FreeSetNumber(folder, CaptureSetPatterns(), 1);
  // A number another program takes meanwhile moves the set on, while none of it is written.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string n = std::to_string(number);
    bool taken = false;
    for (size_t i = 0; i < 3 && !taken; ++i) {
      const std::string name = kNames[i] + n + ".png";
      const int error = WriteWholeFile(folder / name, encoded[i].data(), encoded[i].size(),
                                       Placing::NeverReplace);
      // A name clash moves the set to another number just for the first image, when nothing has
      // been placed yet. At the second or third, a clash is a failure like any other, because
      // moving on would split the set over two numbers; `written` then still names the images
      // already placed.
      if (error == EEXIST && i == 0) {
        taken = true;
      } else if (error != 0) {
        problem = "cannot write " + Quoted(folder / name) + ": " + ErrorText(error);
        return false;
      } else {
        written.push_back(name);
      }
    }
    if (!taken) return true;
    // The search resumes past the number just lost: if 7 was free when looked up but taken at the
    // write, the next search starts at 8.
    number = FreeSetNumber(folder, CaptureSetPatterns(), number + 1);
  }
  problem = "no free number for the replayed images in " + Quoted(folder);
  return false;
}

}  // namespace

// Compares two 8-bit images row by row from the top, left to right, so the difference returned is
// the topmost, then leftmost one. Images of unequal size or type, or of another depth, give a
// default SampleDifference, whose fields come from no sample.
std::optional<SampleDifference> FirstDifference(const cv::Mat& expected, const cv::Mat& actual) {
  if (expected.size() != actual.size() || expected.type() != actual.type() ||
      expected.depth() != CV_8U) {
    return SampleDifference{};
  }
  const int channels = expected.channels();
  for (int y = 0; y < expected.rows; ++y) {
    // Rows are fetched one at a time because a matrix may have padding between them, which is not
    // part of the image.
    const uchar* e = expected.ptr<uchar>(y);
    const uchar* a = actual.ptr<uchar>(y);
    for (int i = 0; i < expected.cols * channels; ++i) {
      // `i` counts samples, not pixels: with 3 channels, i = 7 is x = 7 / 3 = 2 and channel 7 % 3
      // = 1.
      if (e[i] != a[i]) return SampleDifference{i / channels, y, i % channels, e[i], a[i]};
    }
  }
  return std::nullopt;
}

// Returns why the record cannot be replayed, or an empty string when it can; the first failing
// check decides. It looks at the record alone and opens no file. The texts are worded to follow
// the record's path and a colon.
std::string ReplayableRecordError(const CaptureRecord& record) {
  if (record.kind != "capture" || record.frameFile.empty()) {
    return "a record of kind \"" + PrintableText(record.kind) +
           "\", which keeps no frame to replay";
  }
  // This name is joined to the record's folder and opened later, so it must not lead out of that
  // folder. Text taken from the record goes through PrintableText before it enters a message.
  if (!PlainName(record.frameFile)) {
    return "the record's \"frameFile\" \"" + PrintableText(record.frameFile) +
           "\" is not a name beside it";
  }
  // Both bounds are allowed values: a workingWidth of 0 gives `the record's "workingWidth" is 0,
  // not from 1 to` and the largest side, while 1 passes.
  const auto outside = [](const char* member, int64_t v, int64_t low, int64_t high) {
    return "the record's \"" + std::string(member) + "\" is " + std::to_string(v) +
           ", not from " + std::to_string(low) + " to " + std::to_string(high);
  };
  if (record.workingWidth < 1 || record.workingWidth > kReplayMaxSide) {
    return outside("workingWidth", record.workingWidth, 1, kReplayMaxSide);
  }
  if (record.workingHeight < 1 || record.workingHeight > kReplayMaxSide) {
    return outside("workingHeight", record.workingHeight, 1, kReplayMaxSide);
  }
  struct Named {
    const char* name;
    const ImageDigest* digest;
  };
  // The three views must have the working size, which was bounded just above, so their own sides
  // need no range check.
  for (const Named& image : {Named{"source", &record.source}, Named{"color", &record.color},
                             Named{"edge", &record.edge}}) {
    const std::string member = std::string("images.") + image.name;
    if (image.digest->width != record.workingWidth) {
      return "the record's \"" + member + ".width\" is " + std::to_string(image.digest->width) +
             ", not its working width " + std::to_string(record.workingWidth);
    }
    if (image.digest->height != record.workingHeight) {
      return "the record's \"" + member + ".height\" is " + std::to_string(image.digest->height) +
             ", not its working height " + std::to_string(record.workingHeight);
    }
    if (image.digest->channels != 1 && image.digest->channels != 3 &&
        image.digest->channels != 4) {
      return "the record's \"" + member + ".channels\" is " +
             std::to_string(image.digest->channels) + ", not 1, 3 or 4";
    }
    // Without a digest there is nothing to hold the view against, so the record is refused here
    // and not reported later as a replay that differs.
    if (image.digest->sha256.empty()) return "the record's \"" + member + ".sha256\" is empty";
  }
  const auto& formats = FixedTables().colorFormatNames;
  // A record that names no color format passes this check; one that names a format must use a name
  // from the program's own table.
  if (!record.colorFormat.empty() &&
      std::find(formats.begin(), formats.end(), record.colorFormat) == formats.end()) {
    return "the record's \"colorFormat\" \"" + PrintableText(record.colorFormat) +
           "\" is no color format of this program";
  }
  if (ColorModelName(record.modelCode).empty()) {
    return "the record's \"modelCode\" " + std::to_string(record.modelCode) +
           " is no color model of this program";
  }
  if (!kDifferencePercentRange.contains(record.differencePercent)) {
    return outside("differencePercent", record.differencePercent, kDifferencePercentRange.low,
                   kDifferencePercentRange.high);
  }
  if (!kSobelOrderRange.contains(record.sobelX)) {
    return outside("sobelX", record.sobelX, kSobelOrderRange.low, kSobelOrderRange.high);
  }
  if (!kSobelOrderRange.contains(record.sobelY)) {
    return outside("sobelY", record.sobelY, kSobelOrderRange.low, kSobelOrderRange.high);
  }
  return {};
}

namespace {

// Reads the frame the record names from `folder`, checked against what the record says of it;
// empty with `why` when it is missing, not the file written, or not the recorded kind of image.
cv::Mat ReadRecordedFrame(const CaptureRecord& record, const std::filesystem::path& folder,
                          std::string& why) {
  const std::filesystem::path framePath = folder / record.frameFile;
  std::error_code ec;
  // Tested ahead of the digest and the decoding so that an absent frame gets its own message. A
  // folder of that name counts as missing too, and a failed query gives false and does not throw.
  if (!std::filesystem::is_regular_file(framePath, ec)) {
    why = "the frame " + Quoted(framePath) + " is missing";
    return {};
  }
  // The digest is checked when the record lists the frame among its files. For an unlisted frame,
  // the checks of depth, size and channels below are what remains.
  if (const FileDigest* listed = Listed(record, record.frameFile)) {
    if (FileSha256(framePath) != listed->sha256) {
      why = "the frame " + Quoted(framePath) + " is not the file the capture wrote";
      return {};
    }
  }
  const cv::Mat frameSamples = ReadImage(framePath);
  if (frameSamples.empty() || frameSamples.depth() != CV_8U) {
    why = "the frame " + Quoted(framePath) + " is not an 8-bit image";
    return {};
  }
  const cv::Size working(record.workingWidth, record.workingHeight);
  // The frame is held against the recorded source view: with the depth already known to be 8 bits,
  // size and channel count settle the rest of its type.
  if (frameSamples.size() != working || frameSamples.channels() != record.source.channels) {
    why = "the frame " + Quoted(framePath) + " does not have the recorded size and channels";
    return {};
  }
  return frameSamples;
}

// One replayed view, with its name and the digest the record holds for it.
struct ReplayedView {
  // The name serves in messages and as the start of the copy's file name. The image and digest
  // pointers are borrowed from the working images and the parsed record, which must outlive the
  // view.
  const char* name;
  const Image* image;
  const ImageDigest* digest;
};

// Compares one replayed view with the capture's record, and with its lossless copy when the record
// lists one; what differs, or nothing when the view reproduces the capture. `bytesEqual` and
// `copiesCompared` gather what the copies showed over the views.
std::optional<std::string> ViewDifference(const ReplayedView& view,
                                          const std::vector<unsigned char>& bytes,
                                          const CaptureRecord& record,
                                          const std::filesystem::path& folder,
                                          const std::string& n, bool& bytesEqual,
                                          bool& copiesCompared) {
  std::string message;
  // This digest is made from the samples in memory, not from a PNG file, so it does not depend on
  // how a file was compressed.
  const bool samplesMatch = SamplesSha256(view.image->mat) == view.digest->sha256;
  const std::string copyName = std::string(view.name) + n + ".png";
  const FileDigest* copy = Listed(record, copyName);
  if (copy == nullptr) {
    if (samplesMatch) return std::nullopt;
    return std::string("the ") + view.name + " image differs from the capture (its "
           "samples' SHA-256 is not the record's; without a lossless copy the pixel "
           "cannot be named)";
  }
  // The record lists a lossless copy: it must be the file the capture wrote, and it names the
  // first pixel where the replay differs.
  copiesCompared = true;
  const std::filesystem::path copyPath = folder / copyName;
  const std::optional<std::string> copyBytes = ReadText(copyPath);
  if (!copyBytes) {
    return "the lossless copy " + Quoted(copyPath) + " the record lists is missing" +
           (samplesMatch ? std::string(" (the replayed ") + view.name +
                               " image has the record's digest)"
                         : std::string(", and the replayed ") + view.name +
                               " image differs from the record's digest");
  }
  // Once false, this stays false for the later views. It affects the wording of a successful
  // result, not the verdict: PNG files packed differently can hold the same samples. Equal sizes
  // are required first, or the comparison could run past the end of the copy.
  bytesEqual = bytesEqual && copyBytes->size() == bytes.size() &&
               std::equal(bytes.begin(), bytes.end(), copyBytes->begin(),
                          [](unsigned char a, char b) { return a == uchar(b); });
  const bool copyIntact = Sha256Hex(*copyBytes) == copy->sha256;
  // Past this line the samples, the copy or both fail their digest. A changed copy therefore
  // counts as a difference even when the replayed samples match the record.
  if (samplesMatch && copyIntact) return std::nullopt;
  if (!EndsAsPng(*copyBytes)) {
    return "the lossless copy " + Quoted(copyPath) + " is not the file the capture "
           "wrote: it is cut short (no PNG end)";
  }
  const cv::Mat captured = ReadImage(copyPath);
  if (captured.empty()) {
    return "the lossless copy " + Quoted(copyPath) + " is not the file the capture "
           "wrote: it cannot be read as an image";
  }
  const std::optional<SampleDifference> d = FirstDifference(captured, view.image->mat);
  const std::string at =
      d ? "pixel (" + std::to_string(d->x) + ", " + std::to_string(d->y) + "), channel " +
              std::to_string(d->channel) + ": " + copyName + " holds " +
              std::to_string(d->expected) + ", the replay " + std::to_string(d->actual)
        : std::string();
  // A copy that is not the recorded file is reported as such before the replay is blamed, since a
  // pixel in it proves nothing about the capture. Size and type are tested before `d` is used
  // because FirstDifference also returns a value for unlike images, and that value names no pixel.
  if (!copyIntact) {
    if (captured.size() != view.image->mat.size() || captured.type() != view.image->mat.type()) {
      message = "the lossless copy " + Quoted(copyPath) + " is not the file the capture "
                "wrote: it is an image of another size or type";
    } else if (d) {
      message = "the lossless copy " + Quoted(copyPath) + " is not the file the capture "
                "wrote: it differs from the replay at " + at;
    } else {
      message = "the lossless copy " + Quoted(copyPath) + " is not the file the capture "
                "wrote (its SHA-256 is not the record's), though its samples equal the "
                "replay's";
    }
    return message;
  }
  // Here the copy is intact and the samples' digest does not match. If the replay still equals the
  // copy, the record's digest and its own copy disagree, and the message says so without naming a
  // pixel.
  if (!d) {
    message = std::string("the ") + view.name + " image differs from the record's "
              "digest, but equals " + copyName;
  } else {
    message = std::string("the ") + view.name + " image differs from the capture at " + at;
  }
  return message;
}

}  // namespace

// Replays the capture of `recordPath` and, unless `outputFolder` is empty, writes the three images
// there. Until the pass has run, a failure gives CannotReplay; failed encoding or writing gives
// OutputFailed; after that the comparison decides between Differs and Same.
ReplayResult ReplayCapture(const std::filesystem::path& recordPath,
                           const std::filesystem::path& outputFolder) {
  std::string error;
  const std::optional<std::string> text = ReadRecordText(recordPath, error);
  if (!text) return Refuse(error);
  const std::optional<CaptureRecord> parsed = ParseCaptureRecord(*text, error);
  if (!parsed) return Refuse(Quoted(recordPath) + ": " + error);
  const CaptureRecord& record = *parsed;
  error = ReplayableRecordError(record);
  if (!error.empty()) return Refuse(Quoted(recordPath) + ": " + error);
  // For a bare file name the parent path is empty, and joining a name to it gives the name alone,
  // so the frame and copies are then looked for in the current folder.
  const std::filesystem::path folder = recordPath.parent_path();
  const cv::Mat frameSamples = ReadRecordedFrame(record, folder, error);
  if (frameSamples.empty()) return Refuse(error);

  WorkingImages images;
  const int channels = frameSamples.channels();
  const PassSetup setup = SetUpPass(PassSettingsOf(record), frameSamples.size(), channels);
  // The channel counts follow from the recorded settings, so a record whose views have other
  // counts contradicts itself. It is refused before the pass, as otherwise each such view would be
  // reported as a difference in the images.
  if (setup.counts.color != record.color.channels || setup.counts.edge != record.edge.channels) {
    return Refuse("the record's \"colorFormat\" \"" + PrintableText(record.colorFormat) +
                  "\" does not give the channels of \"images.color\" and \"images.edge\"");
  }
  if (!AllocateWorkingImages(images, setup.workingSize, channels, setup.counts)) {
    return Refuse("cannot allocate the working images");
  }
  const std::string detector = DetectorName(setup.sobel);
  // A record that names no detector is accepted. A named one must be the detector these settings
  // select, or the replay would run another computation than the record describes.
  if (!record.detector.empty() && record.detector != detector) {
    return Refuse("the record's \"detector\" is \"" + PrintableText(record.detector) +
                  "\", but its color format runs the " + detector + " detector");
  }
  ImagePtr frame = WrapImage(frameSamples);
  if (!frame) return Refuse("cannot allocate the frame");
  RunPass(*frame, images, setup.parameters);

  ReplayResult result;
  // The order must match the names in WriteReplayedSet: both go by index into `encoded`, so
  // swapping two views here would write images under each other's names.
  const ReplayedView views[] = {{"SOURCE", images.sourceImage.get(), &record.source},
                                {"COLOR", images.colorImage.get(), &record.color},
                                {"EDGE", images.edgeImage.get(), &record.edge}};
  // Encoded once, for the output folder and for the comparison with the capture's copies.
  std::vector<unsigned char> encoded[3];
  // All three are encoded before the first is written, so an image that cannot be encoded leaves
  // no partial set in the output folder.
  for (size_t i = 0; i < 3; ++i) {
    if (!EncodeImage(views[i].image->mat, ".png", {}, encoded[i])) {
      return {ReplayVerdict::OutputFailed,
              std::string("cannot encode the ") + views[i].name + " image",
              {}};
    }
  }
  if (!outputFolder.empty()) {
    std::string problem;
    if (!WriteReplayedSet(outputFolder, encoded, result.written, problem)) {
      // The names already written are passed on, because a write that fails at the second or third
      // image leaves the earlier ones in place.
      return {ReplayVerdict::OutputFailed, problem, result.written};
    }
  }
  const std::string n = std::to_string(record.number);
  bool bytesEqual = true;
  bool copiesCompared = false;
  for (size_t i = 0; i < 3; ++i) {
    if (std::optional<std::string> difference =
            ViewDifference(views[i], encoded[i], record, folder, n, bytesEqual, copiesCompared)) {
      result.verdict = ReplayVerdict::Differs;
      result.message = *difference;
      // The remaining views are not compared: the message tells of the first differing view in the
      // order source, color, edge. The result still names the files written.
      return result;
    }
  }
  result.verdict = ReplayVerdict::Same;
  result.message = "the replay reproduces the capture's three images";
  // `bytesEqual` starts true and stays so when no copy is listed, so it means something just when
  // a copy was compared; otherwise the message claims equal images and nothing about files.
  if (copiesCompared) {
    result.message += bytesEqual ? ", byte for byte as its lossless copies"
                                 : " (same samples; the PNG files are packed differently)";
  }
  return result;
}

}  // namespace morvik
