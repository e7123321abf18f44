#include "image/picture_decode.h"

#include <dlfcn.h>

#include <type_traits>

#include <opencv2/imgcodecs.hpp>

#include "platform/log_level.h"
#include "zorvex.h"

namespace zv {
namespace {

// The image codecs are loaded at the first decode, not with the library: they bring a hundred and
// more libraries of their own (raster formats, geodata), which every program that loads the
// library would otherwise map and relocate at its start, and only one camera class decodes.
using Imdecode = cv::Mat (*)(cv::InputArray, int);
// The cast compiles only while the header declares imdecode with this signature, whose name in
// the module is the one below (unevaluated: the library does not link the function).
static_assert(std::is_same_v<decltype(static_cast<Imdecode>(&cv::imdecode)), Imdecode>);
constexpr char kImdecodeSymbol[] = "_ZN2cv8imdecodeERKNS_11_InputArrayEi";
// The build names the file it found the codecs in; without it the loader looks them up by the
// name Debian's OpenCV 4 gives them.
#ifdef ZORVEX_IMGCODECS_MODULE
constexpr char kImgcodecsModule[] = ZORVEX_IMGCODECS_MODULE;
#else
constexpr char kImgcodecsModule[] = "libopencv_imgcodecs.so.406";
#endif

Imdecode load_imdecode() {
  // Kept for the life of the process: a decode may run on any thread at any time.
  void* module = dlopen(kImgcodecsModule, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|decode_grey_picture|no image codecs: %.200s", dlerror());
    return nullptr;
  }
  void* symbol = dlsym(module, kImdecodeSymbol);
  if (symbol == nullptr)
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|decode_grey_picture|the image codecs have no imdecode");
  return reinterpret_cast<Imdecode>(symbol);
}

}  // namespace

cv::Mat decode_grey_picture(const cv::Mat& encoded) {
  static const Imdecode imdecode = load_imdecode();
  if (imdecode == nullptr) return {};
  try {
    return imdecode(encoded, cv::IMREAD_GRAYSCALE);
  } catch (const cv::Exception& e) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|ZORVEX|decode_grey_picture|decode failed: %.200s", e.what());
    return {};
  }
}

}  // namespace zv
