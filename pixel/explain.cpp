/*
 * Recomputes what the pixel operations do at one output pixel and records it as named numbers,
 * worked rules and resulting bytes. Each Explain function for an operation first runs that
 * operation's own check, returns a refusal if it fails, and fills the formula and steps only after
 * that. The arithmetic that decides a byte comes from the functions in kernel, run on this pixel's
 * samples into local buffers, so the output image stays untouched; the rule texts are assembled
 * here and have to be kept in step with those kernels. ExplanationLines then flattens a result
 * into text.
 */
#include "pixel/explain.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <limits>

#include "pixel/checks.h"
#include "pixel/kernels.h"
#include "pixel/ops.h"

namespace morvik {

// Compares names exactly and returns the first match. NaN never equals itself, so a caller must
// test a missing number with std::isnan, not with ==.
double ExplainedStep::Number(std::string_view name) const {
  for (const NamedNumber& n : numbers) {
    if (n.name == name) return n.value;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

namespace {

// Numbers are written with a point in every locale: the formulas use commas between arguments.
std::string Formatted(double v, std::chars_format format, int precision) {
  // 64 characters are ample for what Num and Level ask for: fixed notation is used only below
  // 1e15, so 15 digits and a sign, and general notation with at most 10 significant digits. If
  // to_chars failed, the range would be empty and so would the string.
  char text[64];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v, format, precision);
  return std::string(text, r.ec == std::errc() ? r.ptr : text);
}

// Whole numbers as integers; reals with enough digits to show how near a step they lie.
std::string Num(double v) {
  // The 1e15 limit keeps huge values, and infinity, out of fixed notation, where they could
  // outgrow the buffer. NaN fails the first comparison and also takes the general form. So 255.0
  // reads "255" and 0.5 reads "0.5".
  if (v == std::floor(v) && std::fabs(v) < 1e15) return Formatted(v, std::chars_format::fixed, 0);
  return Formatted(v, std::chars_format::general, 10);
}

// Six significant digits keep the fractions of 255 short in the rules: 200/255 reads 0.784314.
// Only the text is rounded; the steps store the full value.
std::string Level(double v) {
  return Formatted(v, std::chars_format::general, 6);
}

// Takes the image by reference, so callers run the operation's check on the pointers first.
bool Inside(const Image& image, int x, int y) {
  return x >= 0 && y >= 0 && x < image.width() && y < image.height();
}

// Leaves formula, steps and bytes empty and written false, so ExplanationLines prints just the
// operation and the note.
Explanation Refused(std::string operation, int status, std::string note) {
  Explanation e;
  e.operation = std::move(operation);
  e.status = status;
  e.note = std::move(note);
  return e;
}

// Indexed in the order blue, green, red, as the level arrays below are. This is not the storage
// order, which ChannelPositions holds.
const char* const kPositionNames[3] = {"blue", "green", "red"};

// The bytes the row kernel writes for this one pixel, in storage order.
std::vector<int> ConvertedBytes(const uchar* in, int ci, ChannelPositions inPos, int co,
                                ChannelPositions outPos, int code) {
  // The kernel writes into this scratch pixel. With four output channels the buffer has room for
  // the fourth byte, but only the first three are reported.
  std::vector<uchar> out(size_t(std::max(co, 1)), 0);
  kernel::ConvertRowReference(in, ci, inPos, out.data(), co, outPos, 1, code);
  const int written = co == 1 ? 1 : 3;
  return std::vector<int>(out.begin(), out.begin() + written);
}

// For B = 200, G = 120, R = 40 the step gives m = 40, and that single byte serves the gray output
// and all three color positions alike.
void Explain313(int B, int G, int R, int co, Explanation& e) {
  e.formula = "m = the smallest of B, G and R; " +
              std::string(co == 1 ? "the gray byte is m" : "every position gets m");
  ExplainedStep step;
  step.subject = "smallest level";
  const int m = std::min({B, G, R});
  step.numbers = {{"B", double(B)}, {"G", double(G)}, {"R", double(R)}, {"m", double(m)}};
  step.rule = "m = min(" + Num(B) + ", " + Num(G) + ", " + Num(R) + ") = " + Num(m);
  step.byte = m;
  e.steps.push_back(step);
}

// Adds one step for the scale, then one per output level. For B = 200, G = 100, R = 50: m = 200
// and s = 65025 div 200 = 325, so the levels become 65000 div 255 = 254, 32500 div 255 = 127 and
// 16250 div 255 = 63. Both divisions drop the remainder, which is why the largest level can end at
// 254 and not 255.
void Explain323(int B, int G, int R, int co, Explanation& e) {
  e.formula = "m = the largest of B, G and R; if m > 10, s = 65025 div m and " +
              std::string(co == 1 ? "the gray byte is (m\u00b7s) div 255"
                                  : "each level L becomes (L\u00b7s) div 255") +
              "; otherwise black";
  const kernel::MaxLevelScale scale = kernel::MaxScaleOf(B, G, R);
  ExplainedStep largest;
  largest.subject = "largest level";
  largest.numbers = {{"B", double(B)},
                     {"G", double(G)},
                     {"R", double(R)},
                     {"m", double(scale.m)},
                     {"rescaled", scale.rescaled ? 1.0 : 0.0},
                     {"s", double(scale.s)}};
  largest.rule = "m = max(" + Num(B) + ", " + Num(G) + ", " + Num(R) + ") = " + Num(scale.m);
  // A pixel too dark to rescale still gets its level steps below; with s = 0 their products are
  // all 0.
  largest.rule += scale.rescaled ? " > 10: s = 65025 div " + Num(scale.m) + " = " + Num(scale.s)
                                 : " \u2264 10: the pixel is black (s = 0)";
  e.steps.push_back(largest);
  // The byte comes from the kernel, while the product is worked out here only for the text and the
  // numbers, so a change to the kernel's formula has to be repeated here. No level exceeds m, so
  // the product stays within 65025.
  const auto scaled = [&](const std::string& subject, int level) {
    ExplainedStep step;
    step.subject = subject;
    const int product = level * scale.s;
    step.byte = kernel::ScaledLevel(level, scale.s);
    step.numbers = {{"level", double(level)},
                    {"s", double(scale.s)},
                    {"level\u00b7s", double(product)},
                    {"byte", double(step.byte)}};
    step.rule = "(";
    step.rule += Num(level);
    step.rule += "\u00b7" + Num(scale.s) + ") div 255 = " + Num(product) + " div 255 = ";
    step.rule += Num(step.byte);
    e.steps.push_back(step);
  };
  // The gray byte is the largest level put through its own scale, not a mix of the three scaled
  // levels.
  if (co == 1) {
    scaled("gray", scale.m);
  } else {
    const int levels[3] = {B, G, R};
    for (int i = 0; i < 3; ++i) scaled(std::string(kPositionNames[i]) + " position", levels[i]);
  }
}

// Color output explains each level against the other two; gray output explains a single quotient
// chosen by the kernel. With B = 51, G = 102, R = 255 the fractions are 0.2, 0.4 and 1, so blue is
// 0.2 / (0.4·1) = 0.5, its angle 0.463648 and its byte 75, from 75.11 truncated.
void Explain343(int B, int G, int R, int co, Explanation& e) {
  const double b = B / 255.0, g = G / 255.0, r = R / 255.0;
  // Does two jobs: it sets the step's byte and appends the shared numbers, and it returns the
  // closing part of the rule. It is called after a step's own numbers are in place, so that they
  // stay in the order of computation. An angle of 1.570796 gives 254.47 and so the byte 254.
  const auto angleNumbers = [](ExplainedStep& step, double quotient, double angle) {
    const double times = angle * 162.0;
    step.byte = kernel::AngleByte(angle);
    step.numbers.push_back({"quotient", quotient});
    step.numbers.push_back({"angle", angle});
    step.numbers.push_back({"162\u00b7angle", times});
    step.numbers.push_back({"byte", double(step.byte)});
    return "162\u00b7" + Num(angle) + " = " + Num(times) + ", truncated: " + Num(step.byte);
  };
  if (co != 1) {
    e.formula =
        "for each level x, with y and z the other two (all as fractions of 255): the byte is "
        "162\u00b7atan(x / (y\u00b7z)); when y or z is 0 the angle is 1.570796 if x > 0, else 0";
    const double levels[3] = {b, g, r};
    // Blue is divided by green and red, green by red and blue, red by green and blue.
    const double divisors[3][2] = {{g, r}, {r, b}, {g, b}};
    // These names run parallel to levels and divisors; reordering one table without the others
    // would make the text describe a different division from the one computed.
    const char* const divisorNames[3][2] = {{"g", "r"}, {"r", "b"}, {"g", "b"}};
    const char* const levelNames[3] = {"b", "g", "r"};
    for (int i = 0; i < 3; ++i) {
      const double x = levels[i], y = divisors[i][0], z = divisors[i][1];
      const kernel::RelativeAngle a = kernel::RelativeAngleOf(x, y, z);
      ExplainedStep step;
      step.subject = std::string(kPositionNames[i]) + " position";
      step.numbers = {{"x", x}, {"y", y}, {"z", z}};
      std::string rule;
      // The kernel reports which case it took, so the text follows its decision and does not test
      // the levels for zero a second time.
      switch (a.angleCase) {
        case kernel::AngleCase::kQuotient:
          rule = std::string(levelNames[i]) + " / (" + divisorNames[i][0] + "\u00b7" +
                 divisorNames[i][1] + ") = " + Level(x) + " / (" + Level(y) + "\u00b7" + Level(z) +
                 ") = " + Num(a.quotient) + ", angle = atan(" + Num(a.quotient) +
                 ") = " + Num(a.angle);
          break;
        case kernel::AngleCase::kFallback:
          rule = std::string("zero case: a divisor (") + divisorNames[i][0] + " or " +
                 divisorNames[i][1] + ") is 0 and " + levelNames[i] +
                 " > 0, so the angle is 1.570796";
          break;
        case kernel::AngleCase::kZero:
          rule = std::string("zero case: a divisor is 0 and ") + levelNames[i] +
                 " is 0, so the angle is 0";
          break;
      }
      // Stores the enumerator's integer value, so reordering AngleCase changes what a reader of
      // "case" gets.
      step.numbers.push_back({"case", double(int(a.angleCase))});
      step.rule = rule + "; " + angleNumbers(step, a.quotient, a.angle);
      e.steps.push_back(step);
    }
    return;
  }
  e.formula =
      "the largest level over the product of the other two (as fractions of 255): "
      "162\u00b7atan(quotient); when a level is 0: G = 0 and B > 0 gives the angle 1.0, "
      "G = B = 0 gives 0, B = 0 gives 1.0, R = 0 gives 0";
  // The order of the zero tests matters: green is looked at first, then blue, then red. With B = 0
  // the angle is 1.0 when G is above 0, but 0 when G is 0 as well.
  const kernel::GrayAngle a = kernel::GrayAngleOf(B, G, R);
  ExplainedStep step;
  step.subject = "gray";
  step.numbers = {
      {"B", double(B)}, {"G", double(G)}, {"R", double(R)}, {"rule", double(int(a.rule))}};
  std::string rule;
  // Prints the quotient and angle the kernel used. They are not derived from the printed levels,
  // whose rounding to six digits could give slightly different figures.
  const auto quotientText = [&](const char* top, double t, const char* p1, double v1,
                                const char* p2, double v2) {
    return std::string(top) + " / (" + p1 + "\u00b7" + p2 + ") = " + Level(t) + " / (" + Level(v1) +
           "\u00b7" + Level(v2) + ") = " + Num(a.quotient) + ", angle = atan(" + Num(a.quotient) +
           ") = " + Num(a.angle);
  };
  switch (a.rule) {
    case kernel::GrayRule::kGreenZeroBlueAbove:
      rule = "zero case: G = 0 and B > 0, so the angle is 1.0";
      break;
    case kernel::GrayRule::kGreenZeroBlueZero:
      rule = "zero case: G = 0 and B = 0, so the angle is 0";
      break;
    case kernel::GrayRule::kBlueZero:
      rule = "zero case: G > 0 and B = 0, so the angle is 1.0";
      break;
    case kernel::GrayRule::kRedZero:
      rule = "zero case: G > 0, B > 0 and R = 0, so the angle is 0";
      break;
    // Ties are settled here: green wins when it equals the largest level, while blue has to exceed
    // both others. With B = R = 200 and G = 100 neither condition holds, so red counts as the
    // largest.
    case kernel::GrayRule::kGreenLargest:
      rule = "r \u2264 g and b \u2264 g: " + quotientText("g", g, "r", r, "b", b);
      break;
    case kernel::GrayRule::kBlueLargest:
      rule = "r < b and g < b: " + quotientText("b", b, "r", r, "g", g);
      break;
    case kernel::GrayRule::kRedLargest:
      rule = "red is the largest: " + quotientText("r", r, "g", g, "b", b);
      break;
  }
  step.rule = rule + "; " + angleNumbers(step, a.quotient, a.angle);
  e.steps.push_back(step);
}

}  // namespace

Explanation ExplainColorModel(const Image* input, const Image* output, int code, int x, int y) {
  // The caller knows the model's name; the code is what the operation reads.
  const std::string name = "color model " + std::to_string(code);
  // Here 0 means accepted, unlike the difference and Sobel checks, where 0 is a refusal. The check
  // must precede every use of the images.
  if (detail::CheckConvert(input, output, code) != 0) {
    return Refused(name, -1,
                   "the conversion refuses these images or this code; the color image keeps its "
                   "earlier samples");
  }
  Explanation e;
  e.operation = name;
  // Set before the position test, because the status describes the whole conversion: a pixel
  // outside the image keeps this status with written false.
  e.status = code;
  if (!Inside(*input, x, y)) {
    e.note = "outside the image";
    return e;
  }
  // inPos tells where the input keeps each level and outPos where the result puts it. Both are
  // derived from the input image.
  const ChannelPositions inPos = detail::ReadPositions(*input);
  const ChannelPositions outPos = PositionsFor(*input);
  const int ci = input->channels(), co = output->channels();
  const uchar* in = input->row(y) + size_t(x) * size_t(ci);
  const int B = in[inPos.blue], G = in[inPos.green], R = in[inPos.red];
  switch (code) {
    case kMinOfRgbLevel:
      Explain313(B, G, R, co, e);
      break;
    case kMaxOfRgbLevel:
      Explain323(B, G, R, co, e);
      break;
    // Any other code that passes the check is explained as this model, so a new code admitted
    // there needs its own case here.
    default:
      Explain343(B, G, R, co, e);
      break;
  }
  e.written = true;
  // Comes from running the row kernel on the pixel, not from collecting the step bytes, so it is
  // in storage order while the steps run blue, green, red.
  e.bytes = ConvertedBytes(in, ci, inPos, co, outPos, code);
  // Links the two orders for the reader: with blue at byte 2, the byte of the "blue position" step
  // is found in bytes[2].
  if (co != 1) {
    ExplainedStep stored;
    stored.subject = "stored";
    stored.numbers = {{"blue at", double(outPos.blue)},
                      {"green at", double(outPos.green)},
                      {"red at", double(outPos.red)}};
    stored.rule = "blue at byte " + Num(outPos.blue) + ", green at byte " + Num(outPos.green) +
                  ", red at byte " + Num(outPos.red);
    e.steps.push_back(stored);
  }
  return e;
}

namespace {

// The index is the sample number that DifferenceSample takes and that farthest holds: 0 is the
// centre and 1 to 8 are the neighbours, row by row.
const char* const kSampleNames[9] = {"centre", "upper left", "upper", "upper right", "left",
                                     "right",  "lower left", "lower", "lower right"};

}  // namespace

// With neighbours summing to 810 and 5 percent, the mean is 101 and the tolerance 505 div 100 = 5.
// A sample of 107 lies 6 away and makes an edge; one of 106 lies 5 away and does not.
Explanation ExplainDifference(const Image* input, const Image* output, int percent, int x, int y) {
  const int check = detail::CheckDifference(input, output);
  if (check == -1) {
    return Refused("Difference", -1,
                   "the detector refuses these images; the edge image keeps its earlier samples");
  }
  if (check == 0) {
    return Refused("Difference", 0,
                   "the detector does not handle a " + std::to_string(input->channels()) +
                       "-channel image; the edge image keeps its earlier samples");
  }
  const int ci = input->channels(), co = output->channels();
  Explanation e;
  e.operation = "Difference";
  e.status = co;
  const int used = kernel::PercentUsed(percent);
  e.formula = "per channel: mean = (sum of the 8 neighbours) div 8, tolerance = (" +
              std::to_string(used) + "\u00b7mean) div 100" +
              (percent == 0 ? " (0% stands for 5%)" : "") +
              "; an edge when a sample of the 3\u00d73 lies farther than the tolerance from the "
              "mean; edge 0, flat 255";
  // These exits are needed for the reads below as well as for the notes: past them, row y + 1 and
  // columns x - 1 and x + 1 exist. A corner pixel of the last row gets the note about the row,
  // since that test comes first.
  if (!Inside(*input, x, y)) {
    e.note = "outside the image";
    return e;
  }
  if (y == input->height() - 1) {
    e.note = "the last row is never written: it keeps its earlier samples";
    return e;
  }
  if (x == 0 || x == input->width() - 1) {
    e.note = "the first and the last column are never written: they keep their earlier samples";
    return e;
  }
  if (ci == 3 && co != 1 && co != 3 && co != 4) {
    e.note = "a three-channel input writes no " + std::to_string(co) + "-channel output";
    return e;
  }
  // For y = 0 the row above is row 0 itself, so the upper neighbours repeat the middle row, centre
  // sample included.
  const uchar* up = input->row(kernel::RowAbove(y)) + size_t(x) * size_t(ci);
  const uchar* mid = input->row(y) + size_t(x) * size_t(ci);
  const uchar* down = input->row(y + 1) + size_t(x) * size_t(ci);
  // Three slots, so the loop relies on the check to let no input with more than three channels
  // through. One-channel input uses slot 0 only.
  bool edge[3] = {false, false, false};
  for (int k = 0; k < ci; ++k) {
    const kernel::DifferenceTest t = kernel::TestDifference(up + k, mid + k, down + k, ci, used);
    edge[k] = t.edge;
    ExplainedStep step;
    step.subject = ci == 1 ? "channel" : "channel " + std::to_string(k);
    std::string samples;
    // Starts at 1 because the centre is left out of the sum, although it is still measured against
    // the mean. The separators lay the text out as "1 2 3 / 4 · 5 / 6 7 8", the dot marking the
    // centre.
    for (int i = 1; i <= 8; ++i) {
      const int v = *kernel::DifferenceSample(up + k, mid + k, down + k, ci, i);
      step.numbers.push_back({kSampleNames[i], double(v)});
      samples += Num(v) + (i == 3 || i == 5 ? " / " : i == 4 ? " \u00b7 " : i == 8 ? "" : " ");
    }
    const int centreValue = mid[k];
    step.numbers.push_back({"centre", double(centreValue)});
    step.numbers.push_back({"sum", double(t.sum)});
    step.numbers.push_back({"mean", double(t.mean)});
    step.numbers.push_back({"tolerance", double(t.tolerance)});
    // The test reports the farthest sample by number; this reads its value back for the text.
    const int farthestValue = *kernel::DifferenceSample(up + k, mid + k, down + k, ci, t.farthest);
    step.numbers.push_back({"farthest", double(farthestValue)});
    step.numbers.push_back({"deviation", double(t.deviation)});
    step.numbers.push_back({"edge", t.edge ? 1.0 : 0.0});
    // The comparison is strict: a deviation equal to the tolerance counts as flat.
    step.rule = "neighbours " + samples + " (centre " + Num(centreValue) + ")" +
                (y == 0 ? ", row 0 standing in for the row above" : "") + ": sum " + Num(t.sum) +
                ", mean " + Num(t.mean) + ", tolerance " + Num(double(t.tolerance)) +
                "; the farthest sample, " + Num(farthestValue) + " (" + kSampleNames[t.farthest] +
                "), lies " + Num(t.deviation) + " from the mean: " +
                (t.edge ? Num(t.deviation) + " > " + Num(double(t.tolerance)) + ", an edge"
                        : Num(t.deviation) + " \u2264 " + Num(double(t.tolerance)) + ", flat");
    step.byte = t.edge ? 0 : 255;
    e.steps.push_back(step);
  }
  std::vector<uchar> out(size_t(co), 0);
  kernel::WriteDifferencePixel(edge, ci, out.data(), co);
  // Three-channel input leaves the fourth output channel alone, so the zero in the scratch buffer
  // for it must not be reported as a written byte.
  const int written = (ci == 3 && co == 4) ? 3 : co;
  e.bytes.assign(out.begin(), out.begin() + written);
  ExplainedStep combine;
  combine.subject = "edge byte";
  if (ci == 1) {
    combine.rule = std::string(edge[0] ? "an edge: " : "flat: ") + "every output channel gets " +
                   (edge[0] ? "0" : "255");
  } else if (co == 1) {
    // Edges in two channels and a flat third give 255: one flat channel is enough to make the gray
    // pixel flat.
    combine.rule = std::string("0 only when all three channels are edges: ") +
                   (edge[0] ? "edge" : "flat") + ", " + (edge[1] ? "edge" : "flat") + ", " +
                   (edge[2] ? "edge" : "flat") + " give " + Num(out[0]);
  } else {
    combine.rule = "each channel its own: " + Num(out[0]) + ", " + Num(out[1]) + ", " +
                   Num(out[2]) + (co == 4 ? " (channel 3 keeps its sample)" : "");
  }
  // Holds the first output byte only; where the channels differ, the others are in the rule and in
  // bytes.
  combine.byte = out[0];
  e.steps.push_back(combine);
  e.written = true;
  return e;
}

Explanation ExplainSobel(const Image* input, const Image* output, int xOrder, int yOrder,
                         int aperture, int x, int y) {
  // Filled in by the check. Everything after it uses this size and not the aperture argument, as
  // the operation itself does.
  int size = 0;
  const int check = detail::CheckSobel(input, output, xOrder, yOrder, aperture, &size);
  if (check == -1) {
    return Refused("Sobel", -1,
                   "the detector refuses these orders or images; the edge image keeps its "
                   "earlier samples");
  }
  // This refusal and a successful run both have status 0, because the operation returns 0 for
  // both. Look at written or the note to tell them apart.
  if (check == 0) {
    return Refused("Sobel", 0,
                   "the Sobel detector takes one-channel 8-bit images only; the edge image keeps "
                   "its earlier samples");
  }
  Explanation e;
  e.operation = "Sobel";
  e.status = 0;
  e.formula = "min(255, |D(" + std::to_string(xOrder) + ", " + std::to_string(yOrder) + ") + D(" +
              std::to_string(yOrder) + ", " + std::to_string(xOrder) + ")|), D(a, b) the " +
              std::to_string(size) + "\u00d7" + std::to_string(size) +
              " Sobel derivative of order a in x and b in y, the sum saturated to 16 bits";
  if (!Inside(*input, x, y)) {
    e.note = "outside the image";
    return e;
  }
  cv::Mat d1, d2, sum, out;
  // A 1 x 1 area is enough: SobelArea reads the neighbours from the whole image, so the result
  // equals the one a full run gives at this pixel, without computing the rest.
  if (!kernel::SobelArea(input->mat, cv::Rect(x, y, 1, 1), xOrder, yOrder, size, d1, d2, sum,
                         out)) {
    // Replaces the 0 set above with the -1 that the operation returns when the derivative fails.
    // The formula stays, so the text still shows what was attempted.
    e.status = -1;
    e.note = "the image library refused the derivative";
    return e;
  }
  // The element types must match the matrices: 16-bit signed for the derivatives and the sum,
  // 8-bit for the result. The sum is read back rather than added here, because it saturates: 20000
  // + 20000 is held as 32767.
  const int v1 = d1.at<short>(0, 0), v2 = d2.at<short>(0, 0), s = sum.at<short>(0, 0);
  const int byte = out.at<uchar>(0, 0);
  // The distance the aperture reaches from its centre: 1 for size 3, 2 for size 5. A pixel is
  // inner when that reach stays within the image on all four sides.
  const int r = size / 2;
  const bool inner = x >= r && y >= r && x + r < input->width() && y + r < input->height();
  // Sample values are listed only for size 3. An inner pixel with a larger aperture goes straight
  // to the derivatives.
  if (inner && size == 3) {
    ExplainedStep around;
    around.subject = "samples";
    std::string text;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        // The column needs no channel factor, since the check admits one-channel images only. The
        // numbers are named by offset, x first: "(-1,1)" is the lower left sample.
        const int v = input->row(y + dy)[x + dx];
        around.numbers.push_back(
            {"(" + std::to_string(dx) + "," + std::to_string(dy) + ")", double(v)});
        text += Num(v) + (dx < 1 ? " " : dy < 1 ? " / " : "");
      }
    }
    around.rule = "the 3\u00d73 around the pixel: " + text;
    e.steps.push_back(around);
  } else if (!inner) {
    ExplainedStep around;
    around.subject = "border";
    around.rule =
        "the derivative reaches beyond the image's border, where the image supplies "
        "its own samples";
    e.steps.push_back(around);
  }
  ExplainedStep first;
  first.subject = "first derivative";
  first.numbers = {{"x order", double(xOrder)}, {"y order", double(yOrder)}, {"D1", double(v1)}};
  first.rule = "D(" + std::to_string(xOrder) + ", " + std::to_string(yOrder) + ") = " + Num(v1);
  e.steps.push_back(first);
  ExplainedStep second;
  second.subject = "second derivative";
  second.numbers = {{"x order", double(yOrder)}, {"y order", double(xOrder)}, {"D2", double(v2)}};
  second.rule = "D(" + std::to_string(yOrder) + ", " + std::to_string(xOrder) + ") = " + Num(v2) +
                " (the orders swapped)";
  e.steps.push_back(second);
  ExplainedStep total;
  total.subject = "edge byte";
  total.numbers = {{"sum", double(s)}, {"byte", double(byte)}};
  // For derivatives of -300 and 100 this reads "-300 + 100 = -200, min(255, |-200|) = 200". The
  // sign is dropped only after adding, so opposite derivatives can cancel.
  total.rule =
      Num(v1) + " + " + Num(v2) + " = " + Num(s) + ", min(255, |" + Num(s) + "|) = " + Num(byte);
  total.byte = byte;
  e.steps.push_back(total);
  e.bytes = {byte};
  e.written = true;
  return e;
}

// The result has at least one line, the operation's name, with the formula after it when there is
// one. The note comes last, which leaves a refusal with exactly two lines.
std::vector<std::string> ExplanationLines(const Explanation& explanation) {
  std::vector<std::string> lines;
  std::string head = explanation.operation;
  if (!explanation.formula.empty()) head += ": " + explanation.formula;
  lines.push_back(head);
  for (const ExplainedStep& step : explanation.steps) {
    lines.push_back("  " + step.subject + ": " + step.rule);
  }
  if (!explanation.note.empty()) lines.push_back("  " + explanation.note);
  return lines;
}

}  // namespace morvik
