// The morvik Python module: the color models, the two edge detectors, the frame pass and the
// frame sources over numpy arrays.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>

#include "morvik_version.h"
#include "python/arrays.h"
#include "python/explain.h"
#include "python/frames.h"
#include "python/operations.h"
#include "python/timing.h"

namespace py = pybind11;
using namespace morvik::python;

namespace {

// Each docstring starts with the signature Python's inspect module reads.
constexpr const char* kModuleDoc = R"doc(Color models and edge detection, exactly as the morvik_zi1 panel and morvik-process compute them.

Images are numpy uint8 arrays: H×W (gray), H×W×3 or H×W×4. Any layout is accepted (slices,
reversed axes, read-only arrays); the result equals that of a contiguous copy. The GIL is
released while an operation runs, so Python threads process images in parallel.
)doc";

// Python reads the signature line and the "--" under it as the function's text signature, while
// the py::arg defaults in DefineOperations are what really binds, so a changed default must change
// in both places. As channels defaults to 3 and not None, an H×W out needs channels=1 beside it.
// Model 323 in the example: m = 200, s = 65025 // 200 = 325, and blue is 50 * 325 // 255 = 63.
constexpr const char* kConvertDoc = R"doc(convert_color_model(image, model, channels=3, order='BGR', out=None)
--

Converts every pixel of an image into a color model.

image: H×W (gray: blue = green = red = its level), H×W×3 or H×W×4 uint8; only the first three
    samples of a pixel are read.
model: 313 or "Min. of RGB Level", 323 or "Max. of RGB Level", 343 or "Relative RGB Levels".
channels: 1 (returns H×W) or 3 (returns H×W×3, in the input's order).
order: "BGR" (OpenCV's arrays: blue is sample 0) or "RGB" (scikit-image, Pillow, matplotlib:
    blue is sample 2).
out: an H×W or H×W×3 (or H×W×4, whose fourth sample is kept) uint8 array to write into;
    it is returned.

With B, G, R the levels of a pixel and b, g, r the same divided by 255.0:
- 313: every sample is min(B, G, R).
- 323: m = max(B, G, R); if m > 10, s = 65025 // m and the samples are B*s // 255, G*s // 255,
  R*s // 255 (one channel: m*s // 255, which is 254 or 255); if m <= 10, all 0.
- 343, three channels: blue is int(162 * atan(b / (g*r))), green int(162 * atan(g / (r*b))),
  red int(162 * atan(r / (g*b))); when a divisor is 0 the sample is 254 (162 * 1.570796) if its
  own level is above 0, else 0.
- 343, one channel: the largest level over the product of the other two, through the same
  arc tangent; with G = 0 it is 162 if B > 0 else 0; with B = 0 (G > 0) 162; with R = 0 (B, G
  > 0) 0.

>>> import numpy as np, morvik
>>> pixel = np.array([[[50, 100, 200]]], dtype=np.uint8)  # B, G, R
>>> morvik.convert_color_model(pixel, 313, channels=1).tolist()
[[50]]
>>> morvik.convert_color_model(pixel, 343).tolist()
[[[91, 193, 238]]]
>>> morvik.convert_color_model(pixel, "Max. of RGB Level").tolist()
[[[63, 127, 254]]]
>>> morvik.convert_color_model(pixel[..., ::-1], 343, order="RGB").tolist()
[[[238, 193, 91]]]
)doc";

// The tolerance is an integer division, so it falls to 0 in dark areas: a mean of 20 at 4 percent
// gives 80 // 100 = 0, and a difference of one level is then an edge. The 255 in the unwritten
// border of a new output is the fill DetectEdgesDifference hands to OutputFor.
constexpr const char* kDifferenceDoc = R"doc(detect_edges_difference(image, percent, channels=None, out=None)
--

Neighbour-difference edge map: 0 marks an edge, 255 a flat area.

image: H×W or H×W×3 uint8; each channel is tested with its own samples.
percent: the tolerance in percent of the neighbour mean, 0 to 100; 0 is taken as 5.
channels: 1 or 3 samples per output pixel; None: the input's channel count (or out's).
out: an H×W, H×W×3 or H×W×4 uint8 array to write into; it is returned.

For every pixel of rows 0 to H-2 and columns 1 to W-2 and every channel: mean is the sum of
the eight neighbours // 8 (row 0 takes itself as the row above), tolerance is
percent * mean // 100, and the channel is an edge when the pixel or any neighbour differs
from the mean by more than the tolerance. A gray input writes its byte to every output
channel; a three-channel input writes channel k from input channel k, or into a one-channel
output 0 only when all three channels are edges. The last row and the first and last columns
are never written: a new output starts at 255 there, an out= keeps its samples.

>>> import numpy as np, morvik
>>> flat = np.full((3, 3), 100, dtype=np.uint8)
>>> int(morvik.detect_edges_difference(flat, 4)[1, 1])
255
>>> flat[1, 1] = 120  # neighbour sum 800, mean 100, tolerance 4: 20 > 4
>>> int(morvik.detect_edges_difference(flat, 4)[1, 1])
0
)doc";

// In the example the 3×3 weights 1, 2, 1 add up to 4, so the step of 50 gives 200 in the two
// columns beside it, and the other derivative is 0 there. A step of 64 would give 256 and be cut
// to 255. As the sum is signed, two derivatives of equal size and opposite sign cancel to 0.
constexpr const char* kSobelDoc = R"doc(detect_edges_sobel(image, x_order, y_order, aperture=3, out=None)
--

Sobel edge map of a gray image: bright marks an edge.

image: H×W uint8.
x_order, y_order: derivative orders, each from 0 to aperture - 1, not both 0.
aperture: 3, 5 or 7.
out: an H×W uint8 array to write into (every sample is written); it is returned.

Every sample is min(255, |D(x_order, y_order) + D(y_order, x_order)|), where D(a, b) is the
16-bit Sobel derivative of order a along a row and b down the columns, with the image's edge
samples replicated beyond the border. So (1, 0) and (0, 1) give the same map: the absolute
signed sum of the two first derivatives, not the gradient magnitude.

>>> import numpy as np, morvik
>>> step = np.zeros((5, 6), dtype=np.uint8); step[:, 3:] = 50
>>> morvik.detect_edges_sobel(step, 1, 0)[2].tolist()  # 4 * 50 on either side of the step
[0, 0, 200, 200, 0, 0]
)doc";

// PassArgumentsOf tests the sobel pair against aperture 3, so each order is 0 to 2, and it does so
// only when the formats select the Sobel detector. The 1 in the example is the crosshair's blue
// sample at the centre of a black frame.
constexpr const char* kPassDoc = R"doc(run_pass(frame, model=343, color_format='', percent=4, sobel=(1, 0), crosshair=True, order='BGR')
--

One frame pass at the frame's own size, as morvik-process runs it: returns (source, color,
edge), the bytes it writes as SOURCE1, COLOR1 and EDGE1 for the same frame and settings.

frame: H×W, H×W×3 or H×W×4 uint8 in OpenCV's order (BGR, BGRA), as cv2.imread gives it; of
    a four-channel frame the pass takes the first three samples, as morvik-process reads a
    picture with alpha.
model: a color-model code or name, as for convert_color_model.
color_format: "3RGB->1BW 8U" (color 3 channels, edge 1), "BW 8U" (1 and 1: the Sobel
    detector), "RGB 8U" (3 and 3), or "" (color as the frame, edge 1).
percent: the difference detector's tolerance, 0 to 100.
sobel: (x_order, y_order) of the Sobel detector, which runs when color and edge are gray.
crosshair: draw the crosshair on the source and color images after the edge detection.
order: "BGR" (OpenCV's arrays) or "RGB" (scikit-image, Pillow, matplotlib): the order of the
    frame's samples, and of the three-channel images returned.

>>> import numpy as np, morvik
>>> source, color, edge = morvik.run_pass(np.zeros((480, 640, 3), np.uint8), color_format="BW 8U")
>>> color.shape, edge.shape, int(source[240, 320, 0])
((480, 640), (480, 640), 1)
)doc";

// In the example the second result is a new array object over the same samples: ArrayOver builds
// an array for each run, while the images stay as long as size and channel counts fit. After a
// frame of another shape the pass has new images, and the earlier arrays keep the old samples
// alive.
constexpr const char* kKeptPassDoc = R"doc(Pass(model=343, color_format='', percent=4, sobel=(1, 0), crosshair=True)
--

A pass with fixed settings that keeps its images: run(frame) gives what run_pass gives for
the same frame and settings, without new images each call. The arrays it returns are read-only
views of the pass's own images, which the next run with a frame of the same shape overwrites:
copy what you keep. The settings are checked as run_pass checks them.

>>> import numpy as np, morvik
>>> p = morvik.Pass(color_format="BW 8U")
>>> source, color, edge = p.run(np.zeros((480, 640, 3), np.uint8))
>>> again = p.run(np.zeros((480, 640, 3), np.uint8))
>>> again[2] is edge, np.shares_memory(again[2], edge), edge.flags.writeable
(False, True, False)
)doc";

// The timeout starts afresh with each call of Next and also bounds the opening of the source,
// there with at least 1 ms. A count of 0 is accepted and ends the iteration at once. A frame
// counts only after it has been normalized.
constexpr const char* kFramesDoc = R"doc(frames(source='pattern', width=640, height=480, count=None, timeout=10.0)
--

Frames of a source, each normalized to width × height BGR as the pass normalizes it (nearest
neighbour; a bottom-up frame flipped; gray or BGRA frames converted).

source: any source text morvik-process and the panel's --source take: "0" or "camera:N", a
    video or image file ("file:PATH"), "pattern[:OPTION,...]", "gst:PIPELINE ! appsink".
    The source is asked for width × height.
count: at most this many frames; None: until the source ends (an image file is one frame).
timeout: seconds to wait for one frame before TimeoutError.

Frames come as fast as the source gives them (a file is not paced). The reader is an iterator;
close() or leaving a with block releases the source.

>>> import morvik
>>> with morvik.frames("pattern:fast", 320, 240, count=2) as reader:
...     [frame.shape for frame in reader]
[(240, 320, 3), (240, 320, 3)]
)doc";

// The 0.6375 in the example is (50/255) / ((100/255) * (200/255)); 162 * atan(0.6375) is about
// 91.9, which is cut to the byte 91. In the last example the crosshair covers the centre pixel, so
// the shown bytes differ from those the pass computed.
constexpr const char* kExplainDoc = R"doc(explain(operation, image, x, y, *args, **kwargs)
--

What an operation computes at one pixel, step by step, from the same per-pixel definitions
the operation runs: a dictionary.

operation: "convert_color_model", "detect_edges_difference", "detect_edges_sobel" or
    "run_pass", or that function itself.
image, args, kwargs: the image (the frame) and the further arguments that function takes
    (no out=).
x, y: the pixel's column and row.

The dictionary holds "operation" (its name), "formula" (the rule in general terms), "written"
(whether the operation writes this pixel), "bytes" (the samples it writes there, in storage
order, as the operation's output holds them), "steps" (each a dictionary of "subject",
"numbers" by name, "rule" with this pixel's numbers and "byte", or None), "note" (why nothing
is written, when it is not) and "text" (all of it as lines).

For "run_pass" the dictionary is the pass's probe of the pixel: "source_bytes", "color_bytes"
and "edge_bytes" as the pass computed them before it drew the crosshair, "under_crosshair",
"shown_source_bytes" and "shown_color_bytes" (what run_pass returns there, crosshair
included), "color" and "edge" (the two explanations, as above) and "text".

>>> import numpy as np, morvik
>>> pixel = np.array([[[50, 100, 200]]], dtype=np.uint8)  # B, G, R
>>> found = morvik.explain("convert_color_model", pixel, 0, 0, 343)
>>> found["bytes"], [step["byte"] for step in found["steps"][:3]]
([91, 193, 238], [91, 193, 238])
>>> round(found["steps"][0]["numbers"]["quotient"], 6)  # b / (g*r), levels divided by 255
0.6375
>>> morvik.explain(morvik.detect_edges_difference, np.full((3, 3), 100, np.uint8), 1, 1, 4)["bytes"]
[255]
>>> probe = morvik.explain("run_pass", np.full((480, 640, 3), 200, np.uint8), 320, 240)
>>> probe["under_crosshair"], probe["source_bytes"], probe["shown_source_bytes"]
(True, [200, 200, 200], [1, 0, 1])
)doc";

// The operations explain() takes, with the arguments each takes after the image.
struct Explained {
  // Serves as the accepted string, as the attribute of the function in the module and as the
  // attribute of its explainer in _explain, so all three must be spelled alike.
  const char* name;
  // Text for the error message only; nothing binds from it. It has to follow the defaults given to
  // the explainers below, and it leaves out what they do not take, such as out.
  const char* arguments;
};
// A new entry needs a function of that name in the module and in _explain, because explain() looks
// both up by this name when it is called. The order here is the order in which an error lists the
// operations.
constexpr Explained kExplained[] = {
    {"convert_color_model", "model, channels=3, order='BGR'"},
    {"detect_edges_difference", "percent, channels=None"},
    {"detect_edges_sobel", "x_order, y_order, aperture=3"},
    {"run_pass", "model=343, color_format='', percent=4, sobel=(1, 0), crosshair=True"},
};

// The three operations over `kernels` in `target`, with `docs` (null for none).
void DefineOperations(py::module_& target, const Kernels& (*kernels)(),
                      const std::array<const char*, 3>& docs) {
  // The lambda captures the function pointer by value, so one binding serves both kernel tables.
  // Every parameter is a py::object, which pybind11 accepts whatever its type; only a wrong number
  // or name of arguments fails to bind, and type and range errors come from the wrapper with its
  // own messages.
  target.def(
      "convert_color_model",
      [kernels](py::object image, py::object model, py::object channels, py::object order,
                py::object out) {
        return ConvertColorModel(kernels(), image, model, channels, order, out);
      },
      py::arg("image"), py::arg("model"), py::arg("channels") = 3, py::arg("order") = "BGR",
      py::arg("out") = py::none(), docs[0]);
  // None as the default for channels tells "not given" from a number: OutputFor then follows the
  // channel count of out, or the input's without one. A gray image with an H×W×3 out is thus
  // written as three channels.
  target.def(
      "detect_edges_difference",
      [kernels](py::object image, py::object percent, py::object channels, py::object out) {
        return DetectEdgesDifference(kernels(), image, percent, channels, out);
      },
      py::arg("image"), py::arg("percent"), py::arg("channels") = py::none(),
      py::arg("out") = py::none(), docs[1]);
  // There is no channels argument, since the output is always one channel. Bad orders or apertures
  // are found by the kernel's result, and SobelRefusal then words the reason.
  target.def(
      "detect_edges_sobel",
      [kernels](py::object image, py::object xOrder, py::object yOrder, py::object aperture,
                py::object out) {
        return DetectEdgesSobel(kernels(), image, xOrder, yOrder, aperture, out);
      },
      py::arg("image"), py::arg("x_order"), py::arg("y_order"), py::arg("aperture") = 3,
      py::arg("out") = py::none(), docs[2]);
}

}  // namespace

// The name must equal that of the built extension file, because Python looks up the init function
// by it.
PYBIND11_MODULE(_morvik, m) {
  // The setting holds for as long as this object lives and is put back when it is destroyed, so it
  // has to stay a named local that outlasts the definitions below.
  py::options options;
  // Otherwise pybind11 would put its own signature line before each docstring, and inspect would
  // no longer find the one written there.
  options.disable_function_signatures();
  m.doc() = kModuleDoc;
  m.attr("__version__") = MORVIK_VERSION;

  // The docs are matched by position: conversion, difference, Sobel.
  DefineOperations(m, &FastKernels, {kConvertDoc, kDifferenceDoc, kSobelDoc});
  // The defaults are built once, at import, and shared by all calls; the sobel pair is a tuple, so
  // no caller can change it. The arrays returned own their samples, which go back to a pool for
  // later calls when Python drops them.
  m.def("run_pass", &RunPass, py::arg("frame"), py::arg("model") = 343,
        py::arg("color_format") = "", py::arg("percent") = 4,
        py::arg("sobel") = py::make_tuple(1, 0), py::arg("crosshair") = true,
        py::arg("order") = "BGR", kPassDoc);

  // The constructor checks the settings against a 1×1 three-channel probe, but keeps them as
  // Python objects, and each run reads and checks them again with the real frame. A sobel list
  // changed by the caller therefore takes effect at the next run.
  py::class_<KeptPass>(m, "Pass", kKeptPassDoc)
      .def(py::init<py::object, py::object, py::object, py::object, py::object>(),
           py::arg("model") = 343, py::arg("color_format") = "", py::arg("percent") = 4,
           py::arg("sobel") = py::make_tuple(1, 0), py::arg("crosshair") = true)
      .def("run", &KeptPass::Run, py::arg("frame"),
           "run(self, frame)\n--\n\n(source, color, edge) of one pass on the frame at its own "
           "size, as run_pass gives them: read-only views of the pass's images, overwritten by "
           "the next run with a frame of the same shape.\n");

  // No init is defined, so Python code gets a reader only through frames(). __iter__ returns the
  // reader itself: a second loop goes on with the next frame and does not start again.
  py::class_<FrameReader>(m, "Frames",
                          "Frames of a source, as frames() opens it; an iterator and a context "
                          "manager.")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &FrameReader::Next)
      .def("close", &FrameReader::Close,
           "close(self)\n--\n\nReleases the source; the reader gives no more frames.\n")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__",
           [](FrameReader& self, py::object, py::object, py::object) {
             // Does nothing when the source has already ended, but raises ValueError while another
             // thread waits in Next, so leaving the with block can raise too.
             self.Close();
             // False lets an exception raised inside the with block go on to the caller.
             return false;
           })
      .def_property_readonly("closed", &FrameReader::closed,
                             "True once the source is released.")
      .def("__repr__", [](const FrameReader& self) {
        // The text is kept after the release, so a closed reader still names its source:
        // <morvik.Frames source='pattern' closed>.
        return "<morvik.Frames source='" + self.text() + "'" + (self.closed() ? " closed" : "") +
               ">";
      });
  m.def(
      "frames",
      [](py::object source, py::object width, py::object height, py::object count,
         py::object timeout) {
        // The unique_ptr matches the holder of the class above and passes ownership to Python. A
        // bad argument or a source that does not open throws from the constructor, so no half-open
        // reader reaches the caller.
        return std::make_unique<FrameReader>(source, width, height, count, timeout);
      },
      py::arg("source") = "pattern", py::arg("width") = 640, py::arg("height") = 480,
      py::arg("count") = py::none(), py::arg("timeout") = 10.0, kFramesDoc);

  // explain() hands the arguments after x and y to the explainer of the operation's name, so
  // they bind as they bind for the operation itself.
  py::module_ explainers = m.def_submodule("_explain", "One pixel of each operation explained.");
  // In each explainer x and y come right after the image, as explain() passes these three by
  // position, and the remaining names and defaults repeat those of the operation.
  explainers.def("convert_color_model", &ExplainColorModel, py::arg("image"), py::arg("x"),
                 py::arg("y"), py::arg("model"), py::arg("channels") = 3, py::arg("order") = "BGR");
  explainers.def("detect_edges_difference", &ExplainDifference, py::arg("image"), py::arg("x"),
                 py::arg("y"), py::arg("percent"), py::arg("channels") = py::none());
  explainers.def("detect_edges_sobel", &ExplainSobel, py::arg("image"), py::arg("x"),
                 py::arg("y"), py::arg("x_order"), py::arg("y_order"), py::arg("aperture") = 3);
  // Unlike the operation it has no order parameter, so order= given to explain() for run_pass does
  // not bind and ends in the TypeError below.
  explainers.def("run_pass", &ExplainPass, py::arg("frame"), py::arg("x"), py::arg("y"),
                 py::arg("model") = 343, py::arg("color_format") = "", py::arg("percent") = 4,
                 py::arg("sobel") = py::make_tuple(1, 0), py::arg("crosshair") = true);
  // The two modules are captured by value, which holds a reference to each; the local variables
  // are gone by the time Python calls this.
  m.def(
      "explain",
      [m, explainers](py::object operation, py::object image, py::object x, py::object y,
                      py::args args, py::kwargs kwargs) -> py::object {
        std::string name;
        // A string is taken unchecked here and compared with the table further down, so an unknown
        // one, the empty one included, ends in the ValueError.
        if (py::isinstance<py::str>(operation)) {
          name = operation.cast<std::string>();
        } else {
          for (const Explained& known : kExplained) {
            // Compares identity, not names: a function from _reference has the same name but is
            // another object, and is refused.
            if (operation.is(m.attr(known.name))) name = known.name;
          }
          if (name.empty()) {
            RaiseType("explain", "operation must be the name of an operation or the function, got " +
                                     std::string(py::str(py::repr(operation))));
          }
        }
        // Collects the names passed over during the search, so the list is complete exactly when
        // nothing matched and the error needs it.
        std::string names;
        for (const Explained& known : kExplained) {
          if (name == known.name) {
            try {
              // Both a failed binding and an error raised by the explainer itself come out of this
              // call, and the handler has to tell them apart.
              return explainers.attr(known.name)(image, x, y, *args, **kwargs);
            } catch (py::error_already_set& error) {
              // Arguments that do not bind: say which the operation takes.
              if (!error.matches(PyExc_TypeError) ||
                  std::string(error.what()).find("incompatible function arguments") ==
                      std::string::npos) {
                // A TypeError is also what the explainer raises for an argument of the wrong type,
                // so the type alone does not decide; pybind11's own wording for a failed binding
                // does. Everything else goes on unchanged, with its own message.
                throw;
              }
              // Without percent, for example, the message reads "detect_edges_difference takes
              // (percent, channels=None), got () and {}".
              RaiseType("explain", std::string("after operation, image, x and y, ") + known.name +
                                       " takes (" + known.arguments + "), got " +
                                       std::string(py::str(py::repr(args))) + " and " +
                                       std::string(py::str(py::repr(kwargs))));
            }
          }
          names += std::string(names.empty() ? "'" : ", '") + known.name + "'";
        }
        // Reached only when no entry matched, since a match either returns or throws.
        RaiseValue("explain", "operation must be one of " + names + ", got '" + name + "'");
      },
      py::arg("operation"), py::arg("image"), py::arg("x"), py::arg("y"), kExplainDoc);

  // The library's own cost of an operation, for bench/python_overhead.py.
  py::module_ timing = m.def_submodule("_timing", "The library's calls timed without Python.");
  timing.def("library_seconds", &LibrarySeconds, py::arg("operation"), py::arg("image"),
             py::arg("out"), py::arg("arguments"), py::arg("count"));

  // The plain scalar definitions the fast paths are tested against.
  py::module_ reference = m.def_submodule("_reference", "The scalar reference operations.");
  // The same wrappers check the arguments and prepare the arrays as for the fast operations, so a
  // difference between the two results comes from the kernels.
  DefineOperations(reference, &ReferenceKernels, {nullptr, nullptr, nullptr});
}
