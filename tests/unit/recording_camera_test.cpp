// The recording camera double notes every virtual operation it is called with, and the ones it
// does not answer itself keep their ordinary body.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/recording_camera.h"

namespace {

TEST(RecordingCamera, NotesEveryOperationInOrderAndKeepsTheOrdinaryBodies) {
  auto cam = std::make_unique<zv::test::RecordingCamera>();
  cam->SetChipBinMode(0, 2, 2);
  cam->SetStreamMode(0, 1);
  cam->GetChipGain(0);
  uint32_t count = 0;
  cam->GetZORVEXNumberOfReadModes(0, &count);
  EXPECT_EQ(cam->operations(), (std::vector<std::string>{"SetChipBinMode", "IsChipHasFunction", "SetStreamMode",
                                                          "GetChipGain", "GetZORVEXNumberOfReadModes"}));
  EXPECT_EQ(cam->calls(), std::vector<std::string>{"GetChipGain"}) << "only the answered ones, with arguments";
  EXPECT_EQ(cam->camxbin, 2u);
  EXPECT_EQ(cam->streammode, 1);
  EXPECT_EQ(count, 1u);
}

}  // namespace
