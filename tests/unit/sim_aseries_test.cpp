// The simulated A-series cameras on the wire: the framed stream of each exposure, the raw layout
// per bin mode, the abort and early-end messages, the status block's accessory bytes, the
// EEPROM's defect-column record and the serial port.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "sim/ccd_cameras.h"
#include "sim/defect_column_record.h"
#include "support/zorcam_rig.h"

namespace {

using zv::sim::CcdCameraKnobs;
using zv::sim::MessageKind;
using zv::test::Shape;
using zv::test::ZorcamRig;

constexpr uint32_t kTransfer = 0x80000;
constexpr uint8_t kEndBlock[] = {0xAA, 0x11, 0xCC, 0xEE};

class SimASeries : public ::testing::Test {
 protected:
  void SetUp() override { zv::platform::set_time_scale(10.0); }
  void TearDown() override { zv::platform::set_time_scale(1.0); }

  static std::unique_ptr<ZorcamRig> rig(std::string_view model, CcdCameraKnobs knobs = {}) {
    return std::make_unique<ZorcamRig>(Shape::VendorKit, zv::sim::make_ccd_camera(model, knobs));
  }
  static CCDREG packet(uint16_t line, uint16_t lines, uint8_t hbin = 1, uint8_t vbin = 1, uint32_t exposure_ms = 0) {
    CCDREG reg{};
    reg.HBIN = hbin;
    reg.VBIN = vbin;
    reg.LineSize = line;
    reg.VericalSize = lines;
    reg.ExpTime = exposure_ms;
    reg.Reg32 = 1;
    return reg;
  }
  static void expose(ZorcamRig& r, CCDREG reg) {
    ASSERT_EQ(r.cam.sendRegisterZORVEXOld(r.handle, &reg, kTransfer, &r.cam.totalp, &r.cam.patchnumber), 0);
    ASSERT_EQ(r.cam.beginVideo(r.handle), 0);
  }
  // One device transfer of the bulk pipe.
  static std::vector<uint8_t> transfer(ZorcamRig& r, uint32_t timeout_ms = 5000) {
    std::vector<uint8_t> bytes(kTransfer);
    const auto result = r.device->read_pipe(0x82, bytes.data(), bytes.size(), timeout_ms);
    bytes.resize(result.ok() ? result.transferred : 0);
    return bytes;
  }
  // The transfers of one frame up to and including the end block's.
  static std::vector<std::vector<uint8_t>> frame(ZorcamRig& r) {
    std::vector<std::vector<uint8_t>> transfers;
    while (true) {
      transfers.push_back(transfer(r));
      if (transfers.back().size() < kTransfer) return transfers;
    }
  }
  static std::vector<uint16_t> samples(const std::vector<std::vector<uint8_t>>& transfers, size_t n) {
    std::vector<uint8_t> bytes;
    for (const auto& t : transfers) bytes.insert(bytes.end(), t.begin(), t.end());
    std::vector<uint16_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    return out;
  }
};

// Each product id, the siblings 0x1621, 0x8321 and 0x1631 among them, pads every readout with
// zeros to whole 512 KiB transfers and sends AA 11 CC EE and a byte in a transfer of its own; the
// next exposure's frame follows on the same stream.
TEST_F(SimASeries, EveryProductFramesEachExposureInWholeTransfersThenTheEndBlock) {
  struct Row {
    const char* model;
    uint16_t product_id;
  };
  const Row rows[] = {{"COREGYPSUM", 0x8311}, {"PLUM", 0x1651},      {"TEAKA", 0x8321},   {"TEAKA", 0x8323},
                      {"KYANITEA", 0x1621},   {"KYANITEA", 0x1623},  {"POPLAR", 0x1671},  {"BERYLA", 0xA815},
                      {"LAZULIA", 0x1631},    {"LAZULIA", 0x1633},   {"QUINCE", 0x2951},  {"TAMARACKA", 0x6953},
                      {"IOLITEA", 0x9001}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model);
    auto r = rig(row.model, {.product_id = row.product_id});
    EXPECT_EQ(r->device->identity().product_id, row.product_id);
    EXPECT_EQ(r->device->identity().vendor_id, 0x1618);
    EXPECT_TRUE(r->device->has_endpoint(0x08) && r->device->has_endpoint(0x86));
    for (int exposure = 0; exposure < 2; ++exposure) {
      expose(*r, packet(300, 20 + exposure));
      const auto transfers = frame(*r);
      ASSERT_EQ(transfers.size(), 2u);
      EXPECT_EQ(transfers[0].size(), kTransfer);
      ASSERT_EQ(transfers[1].size(), 5u);
      EXPECT_EQ(std::memcmp(transfers[1].data(), kEndBlock, 4), 0);
      const size_t image = size_t{300} * (20 + exposure) * 2;
      EXPECT_TRUE(std::all_of(transfers[0].begin() + static_cast<ptrdiff_t>(image), transfers[0].end(),
                              [](uint8_t b) { return b == 0; }));
      EXPECT_EQ(r->model->frame_bytes(), uint64_t{kTransfer} + 5);
    }
  }
  EXPECT_EQ(zv::sim::make_ccd_camera("TEAKA", {.product_id = 0x1621}), nullptr);
}

// Plain rows most significant byte first: at 1 x 1 and 2 x 2 the samples are the image; at 4 x 4
// the camera reads 2 x 4 and the image is the mean of horizontal pairs, rounded down. A frame of
// more than one transfer is cut at 512 KiB.
TEST_F(SimASeries, RawLayoutPerBinMode) {
  struct Row {
    uint8_t hbin, vbin;
    uint16_t line, lines;
    bool pairs;
  };
  auto r = rig("PLUM");
  for (const Row row : {Row{1, 1, 1000, 300, false}, Row{2, 2, 500, 40, false}, Row{2, 4, 640, 30, true}}) {
    SCOPED_TRACE(int{row.vbin});
    expose(*r, packet(row.line, row.lines, row.hbin, row.vbin));
    const auto transfers = frame(*r);
    const size_t n = size_t{row.line} * row.lines;
    ASSERT_EQ(transfers.size(), (n * 2 + kTransfer - 1) / kTransfer + 1);
    const std::vector<uint16_t> raw = samples(transfers, n);
    const std::vector<uint16_t> image = r->model->last_readout_image();
    const auto [w, h] = r->model->last_readout_size();
    ASSERT_EQ(w, row.pairs ? row.line / 2u : row.line);
    ASSERT_EQ(h, row.lines);
    for (size_t i = 0; i < image.size(); ++i) {
      const uint16_t want = row.pairs ? static_cast<uint16_t>((raw[2 * i] + raw[2 * i + 1]) / 2) : raw[i];
      ASSERT_EQ(image[i], want) << "pixel " << i;
    }
    if (row.pairs) {
      EXPECT_NE(raw[0], raw[1]);  // a host that drops the second of a pair shows
    }
  }
}

// SKIP_TOP moves the rows read down the sensor: sensor lines on PLUM, binned lines on TAMARACKA.
TEST_F(SimASeries, SkipTopCountsTheModelsLines) {
  for (const char* model : {"PLUM", "TAMARACKA"}) {
    SCOPED_TRACE(model);
    auto r = rig(model);
    CCDREG reg = packet(100, 4, 2, 2);
    reg.SKIP_TOP = std::string_view(model) == "PLUM" ? 4 : 2;  // four sensor rows
    expose(*r, reg);
    frame(*r);
    const std::vector<uint16_t> image = r->model->last_readout_image();
    ASSERT_EQ(image.size(), 400u);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 100; ++x) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 4; ++i) sum += zv::sim::ccd_scene(2 * x + i % 2, 4 + 2 * y + i / 2, 0);
        ASSERT_EQ(image[y * 100 + x], sum) << x << "," << y;
      }
  }
}

// [0x00] drops the exposure, and in mid-frame what is left of the frame; [0xFF] ends a running
// exposure now.
TEST_F(SimASeries, AbortAndEarlyEndAlsoInMidFrame) {
  auto r = rig("KYANITEA");
  uint8_t abort[1] = {0x00};
  uint8_t end_now[1] = {0xFF};
  expose(*r, packet(1000, 600));  // three transfers and the end block
  ASSERT_EQ(transfer(*r).size(), kTransfer);
  ASSERT_EQ(r->cam.iTXD_Ex(r->handle, abort, 1, r->cam.intoutep), 0);
  EXPECT_TRUE(transfer(*r, 300).empty());

  expose(*r, packet(100, 10, 1, 1, 600000));  // ten minutes
  EXPECT_TRUE(transfer(*r, 300).empty());
  ASSERT_EQ(r->cam.iTXD_Ex(r->handle, end_now, 1, r->cam.intoutep), 0);
  EXPECT_EQ(frame(*r).size(), 2u);

  expose(*r, packet(1000, 600));
  ASSERT_EQ(transfer(*r).size(), kTransfer);
  ASSERT_EQ(r->cam.iTXD_Ex(r->handle, end_now, 1, r->cam.intoutep), 0);  // the frame goes on
  EXPECT_EQ(frame(*r).size(), 3u);
  EXPECT_EQ(r->model->message_count(MessageKind::Abort), 1u);
  EXPECT_EQ(r->model->message_count(MessageKind::AbortAndReadout), 2u);
}

// Byte 9 the wheel (moved by the model's order form within its slots), byte 11 the last packet's
// shutter, bytes 12-13 the humidity.
TEST_F(SimASeries, StatusBlockCarriesWheelShutterAndHumidity) {
  auto status = [](ZorcamRig& r) {
    std::vector<uint8_t> block(64);
    EXPECT_EQ(r.cam.iRXD_Ex(r.handle, block.data(), 64, 0x81), 0);
    return block;
  };
  {  // one camera on the bus at a time: the rig opens the first
    auto teaka = rig("TEAKA");
    uint8_t order = '3';
    ASSERT_EQ(teaka->cam.vendTXD(teaka->handle, 0xD0, &order, 1), 0);
    EXPECT_EQ(status(*teaka)[9], 4);
    order = '7';  // a seven-slot wheel has no slot 7
    ASSERT_EQ(teaka->cam.vendTXD(teaka->handle, 0xD0, &order, 1), 0);
    EXPECT_EQ(status(*teaka)[9], 4);
    teaka->model->set_wheel_position(0);
    EXPECT_EQ(status(*teaka)[9], 0);
  }
  auto plum = rig("PLUM");
  uint8_t order = 8;
  ASSERT_EQ(plum->cam.vendTXD(plum->handle, 0xC1, &order, 1), 0);
  CCDREG reg = packet(10, 2);
  reg.ShutterMode = 1;
  expose(*plum, reg);
  plum->model->set_humidity(0x1234);
  const auto block = status(*plum);
  EXPECT_EQ(block[9], 9);
  EXPECT_EQ(block[11], 1);
  EXPECT_EQ(block[12], 0x12);
  EXPECT_EQ(block[13], 0x34);
  reg.ShutterMode = 0;
  expose(*plum, reg);
  EXPECT_EQ(status(*plum)[11], 0);
}

// The record lies where the test puts it in the 192 bytes the three 0xCA reads return.
TEST_F(SimASeries, DefectRecordLandsInTheAreaTheThreeReadsReturn) {
  auto r = rig("IOLITEA");
  const zv::sim::DefectColumn entries[] = {{100, 0, 10}, {0x0201, 0x0304, 0x0506, 2}};
  zv::sim::write_defect_column_record(*r->device, 60, entries);
  zv::sim::write_defect_column_record(*r->device, 185, entries, 255);  // cut at the area's end
  std::vector<uint8_t> area;
  for (uint16_t index : {64, 128, 192}) {
    uint8_t bytes[64] = {};
    ASSERT_EQ(r->cam.vendRXD_Ex(r->handle, 0xCA, 0, index, bytes, 64), 0);
    area.insert(area.end(), bytes, bytes + 64);
  }
  const std::vector<uint8_t> record = {'#', 'D', 'F', 'C', 2,    0x00, 0x64, 0x00, 0x00, 1,    0x00, 0x0A,
                                       0x02, 0x01, 0x03, 0x04, 2, 0x05, 0x06};
  EXPECT_TRUE(std::equal(record.begin(), record.end(), area.begin() + 60));
  EXPECT_EQ(std::string(area.begin() + 185, area.begin() + 189), "#DFC");
  EXPECT_EQ(area[189], 255);
  EXPECT_EQ(area[190], 0x00);
  EXPECT_EQ(area[191], 0x64);
}

// Endpoint 8 records each transfer; endpoint 0x86 answers 512-byte messages of a queued reply
// with its length high byte first (as given, even past the message), else length 0.
TEST_F(SimASeries, SerialPortRecordsWhatArrivesAndAnswersQueuedReplies) {
  auto r = rig("LAZULIA");
  std::vector<uint8_t> data(500, 0x5A);
  uint8_t trailer[5] = {0xEE, 0x44, 0x88, 0x00, 0x33};
  ASSERT_EQ(r->cam.iTXD_Ex(r->handle, data.data(), 500, 0x08), 0);
  ASSERT_EQ(r->cam.iTXD_Ex(r->handle, trailer, 5, 0x08), 0);
  const auto out = r->model->serial_out();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], data);
  EXPECT_EQ(out[1], std::vector<uint8_t>(trailer, trailer + 5));

  const uint8_t reply[] = {'o', 'k'};
  r->model->queue_serial_reply(reply);
  r->model->queue_serial_reply(std::vector<uint8_t>(510, 7), 0xFFFF);
  std::vector<uint8_t> message(512);
  ASSERT_EQ(r->cam.iRXD_Ex(r->handle, message.data(), 512, 0x86), 0);
  EXPECT_EQ(message[0], 0);
  EXPECT_EQ(message[1], 2);
  EXPECT_EQ(message[2], 'o');
  EXPECT_EQ(message[3], 'k');
  ASSERT_EQ(r->cam.iRXD_Ex(r->handle, message.data(), 512, 0x86), 0);
  EXPECT_EQ(message[0], 0xFF);
  EXPECT_EQ(message[1], 0xFF);
  EXPECT_EQ(message[511], 7);
  ASSERT_EQ(r->cam.iRXD_Ex(r->handle, message.data(), 512, 0x86), 0);
  EXPECT_EQ(message[0] | message[1], 0);
  EXPECT_EQ(r->model->serial_replies_left(), 0u);
}

}  // namespace
