/* A first capture through the public API: find a camera (a simulated one when none is attached),
   open and initialise it, set exposure and gain, take a single frame and a few live frames, and
   write the single frame as a PNG.

     sample_capture [output.png]      (default: sample_capture.png in the current directory) */
#define _POSIX_C_SOURCE 200809L

#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "sim/sim_attach.h"
#include "zorvex.h"

enum { kSimWidth = 640, kSimHeight = 480, kLiveFrames = 10, kLiveTimeoutMs = 10000 };
static const double kExposureUs = 10000.0;
static const double kGain = 40.0;

static void pause_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

static int fail(const char* what) {
  fprintf(stderr, "sample_capture: %s\n", what);
  return 1;
}

/* The frame as the library delivers it: 8 or 16 bits (16-bit samples little-endian), one grey
   or three blue-green-red channels. */
static int write_png(const char* path, const uint8_t* pixels, uint32_t w, uint32_t h, uint32_t bpp,
                     uint32_t channels) {
  FILE* file = fopen(path, "wb");
  if (file == NULL) return -1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
  if (info == NULL || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(file);
    return -1;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, w, h, (int)bpp, channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (bpp == 16) png_set_swap(png); /* PNG stores samples most significant byte first */
  if (channels == 3) png_set_bgr(png);
  const size_t row_bytes = (size_t)w * channels * (bpp / 8);
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, pixels + (size_t)y * row_bytes);
  png_write_end(png, NULL);
  png_destroy_write_struct(&png, &info);
  return fclose(file) == 0 ? 0 : -1;
}

/* Live frames until `count` have come or the time is up; a progress line as they come. */
static int take_live_frames(uint64_t handle, uint8_t* buffer, int count) {
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  int got = 0;
  for (long waited = 0; got < count && waited < kLiveTimeoutMs;) {
    if (GetZORVEXLiveFrame(handle, &w, &h, &bpp, &channels, buffer) != ZORVEX_SUCCESS) {
      pause_ms(2);
      waited += 2;
      continue;
    }
    ++got;
    printf("\rlive frames: %d/%d (%u x %u, %u bits)", got, count, w, h, bpp);
    fflush(stdout);
  }
  printf("\n");
  return got;
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "sample_capture.png";

  SetZORVEXAutoDetectCamera(0); /* scan when asked, not by hot plug */
  if (InitZORVEXResource() != ZORVEX_SUCCESS) return fail("the library did not start");
  uint32_t found = ScanZORVEX();
  int simulated = 0;
  if (found == 0) {
    printf("no camera attached: plugging a simulated camera (%d x %d, 16 bits)\n", kSimWidth, kSimHeight);
    if (zorvex_sim_attach_camera(kSimWidth, kSimHeight) != 0) return fail("no simulated camera");
    simulated = 1;
    found = ScanZORVEX();
  }
  if (found == 0) return fail("no camera found");
  printf("cameras found: %u\n", found);

  char id[64] = {0};
  if (GetZORVEXId(0, id) != ZORVEX_SUCCESS) return fail("no id for camera 0");
  const uint64_t handle = OpenZORVEX(id);
  if (handle == 0) return fail("the camera did not open");
  printf("opened %s\n", id);
  if (InitZORVEX(handle) != ZORVEX_SUCCESS) return fail("the camera did not initialise");

  double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
  uint32_t imagew = 0, imageh = 0, bits = 0;
  GetZORVEXChipInfo(handle, &chipw, &chiph, &imagew, &imageh, &pixelw, &pixelh, &bits);
  printf("sensor %u x %u, %.2f um pixels, %u bits\n", imagew, imageh, pixelw, bits);
  /* The simulated sensor sends a smaller frame than the model's full size. */
  if (simulated && SetZORVEXResolution(handle, 0, 0, kSimWidth, kSimHeight) != ZORVEX_SUCCESS)
    return fail("the frame size was refused");
  if (SetZORVEXParam(handle, CONTROL_EXPOSETIME, kExposureUs) != ZORVEX_SUCCESS ||
      SetZORVEXParam(handle, CONTROL_GAIN, kGain) != ZORVEX_SUCCESS)
    return fail("exposure or gain refused");
  printf("exposure %.0f us, gain %.0f\n", GetZORVEXParam(handle, CONTROL_EXPOSETIME),
         GetZORVEXParam(handle, CONTROL_GAIN));

  uint8_t* buffer = malloc(GetZORVEXMemLength(handle));
  if (buffer == NULL) return fail("out of memory");
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  ExpZORVEXSingleFrame(handle);
  if (GetZORVEXSingleFrame(handle, &w, &h, &bpp, &channels, buffer) != ZORVEX_SUCCESS) {
    free(buffer);
    return fail("no single frame");
  }
  printf("single frame: %u x %u, %u bits, %u channel(s)\n", w, h, bpp, channels);
  if (write_png(path, buffer, w, h, bpp, channels) != 0) {
    free(buffer);
    return fail("the PNG could not be written");
  }
  printf("wrote %s\n", path);

  BeginZORVEXLive(handle);
  const int live = take_live_frames(handle, buffer, kLiveFrames);
  StopZORVEXLive(handle);
  free(buffer);

  CloseZORVEX(handle);
  ReleaseZORVEXResource();
  ZORVEXQuit();
  if (live < kLiveFrames) return fail("live frames stopped coming");
  printf("done\n");
  return 0;
}
