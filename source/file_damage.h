#pragma once

#include <string>
#include <vector>

// Signs that a picture or a stream of pictures was cut short, read off the bytes themselves, so
// that a damaged file is refused before a decoder fills its missing part with gray (and prints
// its own warning, such as libjpeg's "Premature end of JPEG file", on standard error).
namespace morvik {

// Why the encoded picture `bytes` is damaged ("" when it looks whole): a JPEG must end with its
// end marker, a PNG with its end chunk. Other formats are left to their decoders.
std::string PictureDamage(const std::vector<unsigned char>& bytes);

// True when the raw Motion-JPEG file at `path` (JPEG pictures one after the other) ends inside a
// picture: its last bytes, trailing zero bytes aside, are not a JPEG end marker.
bool MotionJpegEndsInsideAPicture(const std::string& path);

}  // namespace morvik
