/* The control surface of the host harness's test module, exported beside the plug-in's entry
   points: the harness reaches it by dlsym only. Cameras are named by their 16-digit serial
   ("0000000000000001"); a camera's id is then its type's prefix followed by the serial. */
#ifndef ZVTEST_CONTROL_H
#define ZVTEST_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The surface as one table, so that a host finds all of it with one dlsym. */
typedef struct ZvTestControls {
  /* Makes the library take the devices of the test camera's product (one of the library's own
     products) for the test camera, rather than for the class the library has for the product. Call
     before the library starts (the host's first driver); it holds for the life of the process.
     0, or -1 when the library refused the test camera's type. */
  int (*serve_test_camera)(void);
  /* Plugs a simulated cooled USB3 camera with this serial (16 lower-case hexadecimal digits).
     0, or -1 for a malformed serial or one already plugged. */
  int (*attach_camera)(const char* serial);
  /* Unplugs it. 0, or -1 for a serial not plugged. */
  int (*detach_camera)(const char* serial);
  /* The prefix of the ids of the cameras attach_camera plugs. */
  const char* (*id_prefix)(void);

  /* The library clock's speed (1 = real time), and its time in microseconds. */
  void (*set_clock_scale)(double scale);
  int64_t (*library_time_us)(void);

  /* Starts (on != 0, from empty) or stops capturing the library's debugger output. */
  void (*capture_log)(int on);
  /* The captured lines, each ended by '\n', cut to size - 1 bytes and terminated; the length of
     the whole text. */
  size_t (*captured_log)(char* buffer, size_t size);

  /* The camera's control requests since it was plugged or the trace was cleared, one line each:
     "<library us> <IN|OUT> <request> <wValue> <wIndex>" then " <byte>" per data byte, hexadecimal
     upper case (request 2 digits, wValue and wIndex 4, bytes 2). Cut and measured as the log is;
     0 for a serial not plugged. */
  size_t (*request_trace)(const char* serial, char* buffer, size_t size);
  void (*clear_request_trace)(const char* serial);

  /* The frame the camera streams from the next frame on (the window the library reads). */
  int (*set_stream_geometry)(const char* serial, uint32_t width, uint32_t height);
  /* The camera's pace from the next frame on: a frame every `ms` of library time, as a camera
     exposing that long sends them. */
  int (*set_frame_interval)(const char* serial, double ms);
  /* The test pattern's frame number of the next frame to start streaming. */
  uint64_t (*next_frame_number)(const char* serial);
  /* The cooler's status answer: the temperature and power byte it reports from now on. */
  int (*hold_cooler_status)(const char* serial, double celsius, uint8_t power);
  /* The filter wheel: its slot character and how it travels (0 at once, 1 one slot per position
     poll, 2 never arriving). */
  int (*set_filter_wheel)(const char* serial, char position, int travel);
  /* The firmware date bytes the camera answers (in its USB3 layout: year, month, day). */
  int (*set_firmware_date)(const char* serial, uint8_t year, uint8_t month, uint8_t day);
} ZvTestControls;

/* The module's table; it lives as long as the process. */
const ZvTestControls* zvtest_controls(void);

#ifdef __cplusplus
}
#endif

#endif /* ZVTEST_CONTROL_H */
