// A fresh camera object: every member the API or a family can read holds its documented start
// value, none is left to chance.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "camera/zorbase.h"

namespace {

// A newly built camera object is compared, member by member, with a table of expected start
// values. Each row holds a name, the value read from the object and the value it should have, both
// as double so that flags, integers and floating-point members share one loop. The rows are filled
// from a single object and then compared, and the arrays and structs, which have no single value,
// are checked afterwards byte by byte or entry by entry. No setter runs in between, so what is
// found comes from construction alone.
struct Row {
  std::string member;
  // Copied when the table is built. A double holds flags and small integers exactly, so the
  // conversion cannot hide a difference.
  double actual;
  double expected;
};

// A start value changed in the class must be changed in its row here as well.
TEST(ZorbaseDefaults, FreshObjectHoldsTheDocumentedValues) {
  const auto cam = std::make_unique<ZORBASE>();
  // The const reference keeps the checks read-only; lut.table() must therefore be callable on a
  // const camera.
  const ZORBASE& c = *cam;
  // Pointers enter as a null test, 0 meaning null. Several start values are not zero: bins and
  // gamma are 1, exposurecountms is -1, and the two cfw orders are the character '0', not the
  // number 0. The targetTEMP of -100 is the value that SetChipCoolPWM also puts there when it ends
  // automatic regulation.
  const std::vector<Row> rows = {
      {"IsColor", double(c.IsColor), 1},          {"camtype", double(c.camtype), 0},
      {"camx", double(c.camx), 0},                {"camy", double(c.camy), 0},
      {"camxbin", double(c.camxbin), 1},          {"camybin", double(c.camybin), 1},
      {"cambits", double(c.cambits), 16},         {"camchannels", double(c.camchannels), 1},
      {"usbtraffic", double(c.usbtraffic), 30},   {"usbspeed", double(c.usbspeed), 0},
      {"exposurecountms", c.exposurecountms, -1}, {"exposurecountstart", c.exposurecountstart, 0},
      {"exposurecounting", double(c.exposurecounting), 0},
      {"camtime", c.camtime, 0},                  {"camgain", c.camgain, 0},
      {"camoffset", c.camoffset, 130},            {"camred2green", c.camred2green, 0},
      {"camblue2green", c.camblue2green, 0},      {"camgreen", c.camgreen, 0},
      {"rawbuffer", double(c.rawbuffer != nullptr), 0}, {"roibuffer", double(c.roibuffer != nullptr), 0},
      {"roixstart", double(c.roixstart), 0},      {"roiysize", double(c.roiysize), 0},
      {"unbinningx", double(c.unbinningx), 0},    {"unbinningysize", double(c.unbinningysize), 0},
      {"overScanSizeX", double(c.overScanSizeX), 0}, {"onlySizeY", double(c.onlySizeY), 0},
      {"ccdchipw", c.ccdchipw, 0},                {"ccdimagew", double(c.ccdimagew), 0},
      {"ccdpixelh", c.ccdpixelh, 0},
      {"lastx", double(c.lastx), 0},              {"lastcambit", double(c.lastcambit), 0},
      {"lastcamybin", double(c.lastcamybin), 0},  {"chipoutputsizex", double(c.chipoutputsizex), 0},
      {"chipoutputbits", double(c.chipoutputbits), 8},
      {"targetTEMP", c.targetTEMP, -100},         {"currentTEMP", c.currentTEMP, 0},
      {"currentPWM", c.currentPWM, 0},            {"currentMV", c.currentMV, 0},
      {"flagtempread", double(c.flagtempread), 1}, {"flagpwmupdate", double(c.flagpwmupdate), 1},
      {"flagtempauto", double(c.flagtempauto), 0},
      {"piderr0", c.piderr0, 0},                  {"pidkp", c.pidkp, 0},
      {"flagquit", double(c.flagquit), 0},        {"readingprogress", c.readingprogress, 0},
      {"badframenum", double(c.badframenum), 0},  {"isexposureupdate", double(c.isexposureupdate), 0},
      {"isusbtrafficupdate", double(c.isusbtrafficupdate), 0},
      {"streammode", double(c.streammode), 0},    {"cfworder", double(c.cfworder), '0'},
      {"cfwlastorder", double(c.cfwlastorder), '0'}, {"isReadoutData", double(c.isReadoutData), 0},
      {"livereadout", double(c.livereadout), 0},  {"camhumidity", c.camhumidity, 0},
      {"debayeronoff", double(c.debayeronoff), 0}, {"bayerpattern", double(c.bayerpattern), 0},
      {"hwmode", double(c.hwmode), 0},            {"onoffflag", double(c.onoffflag), 0},
      {"seamSizeX", double(c.seamSizeX), 0},      {"is_superspeed", double(c.is_superspeed), 0},
      {"gpson", double(c.gpson), 0},              {"isaec", double(c.isaec), 0},
      {"aeczonex", double(c.aeczonex), 0},        {"aeczoney", double(c.aeczoney), 0},
      {"awbcount", double(c.awbcount), 0},        {"cambrightness", c.cambrightness, 0},
      {"camcontrast", c.camcontrast, 0},          {"camgamma", c.camgamma, 1},
      {"camampv", c.camampv, 0},                  {"outputdatabits", c.outputdatabits, 0},
      {"outputdataflag", c.outputdataflag, 0},    {"ddrvalue", double(c.ddrvalue), 0},
      {"islpmode", double(c.islpmode), 0},        {"camviewmode", c.camviewmode, 0},
      {"isvcam", double(c.isvcam), 0},            {"isignoreoverscan", double(c.isignoreoverscan), 0},
      {"isfocusmode", double(c.isfocusmode), 0},  {"istempcontrolling", double(c.istempcontrolling), 0},
      {"islive", double(c.islive), 0},            {"singleframestatus", double(c.singleframestatus), 0},
      {"isfx3", double(c.isfx3), 0},              {"guideportonoff", double(c.guideportonoff), 0},
      {"dechiprownoise", double(c.dechiprownoise), 0}, {"ddrbuffercap", double(c.ddrbuffercap), 0},
      {"cfwordertime", double(c.cfwordertime), -1}, {"lasttargettemp", c.lasttargettemp, 0},
      {"lastPWM", c.lastPWM, 0},                  {"fx3year", double(c.fx3year), 0},
      // The I/O part under it.
      {"bulkinep", double(c.bulkinep), 0x82},     {"intreadlen", double(c.intreadlen), 4},
      {"intoutep", double(c.intoutep), 1},        {"intinep", double(c.intinep), 0x81},
      {"totalp", double(c.totalp), 0},            {"readp", double(c.readp), 0},
      {"usbtype", double(c.usbtype), 1},
  };
  // Equality is exact because the values are assigned constants, not computed ones. EXPECT carries
  // on after a mismatch, so one run names each wrong member.
  for (const Row& r : rows) EXPECT_EQ(r.actual, r.expected) << r.member;

  EXPECT_TRUE(std::all_of(std::begin(c.gpsarray), std::end(c.gpsarray), [](uint8_t b) { return b == 0; }));
  // A reference to the entries, not a copy of them, so the table must stay in place until the next
  // check is done.
  const auto& lut = c.lut.table()->entries;
  // A fresh table is all zeros, not the identity mapping. Identity appears only after a setter has
  // rebuilt the table with brightness 0, contrast 0 and gamma 1.
  EXPECT_TRUE(std::all_of(lut.begin(), lut.end(), [](uint32_t v) { return v == 0; }));
  // Looking at the struct as raw bytes covers fields added later without listing them here.
  const auto* reg = reinterpret_cast<const uint8_t*>(&c.ccdreg);
  // sizeof includes any padding between fields, so the whole block has to be zero, not just the
  // named fields.
  EXPECT_TRUE(std::all_of(reg, reg + sizeof c.ccdreg, [](uint8_t b) { return b == 0; }));
}

}  // namespace
