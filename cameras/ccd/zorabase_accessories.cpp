// The A-series accessories: filter wheel, shutter, trigger, humidity, inter-camera serial port,
// OLED and the camera status. Placeholder bodies until they land.
#include "cameras/ccd/zorabase.h"

int32_t ZORABASE::SetInterCamSerialParam(uint64_t, uint32_t) { return -1; }
int32_t ZORABASE::InterCamSerialTX(uint64_t, char*, uint32_t) { return -1; }
int32_t ZORABASE::InterCamSerialRX(uint64_t, char*) { return -1; }
int32_t ZORABASE::Send2OledFast(uint64_t, uint8_t*) { return -1; }
int32_t ZORABASE::InterCamOledOnOff(uint64_t, uint8_t) { return -1; }
int32_t ZORABASE::SetInterCamOledBrightness(uint64_t, uint8_t) { return -1; }
int32_t ZORABASE::SendFourLine2InterCamOled(uint64_t, char*, char*, char*, char*) { return -1; }
int32_t ZORABASE::SendTwoLine2InterCamOled(uint64_t, char*, char*) { return -1; }
int32_t ZORABASE::SendOneLine2InterCamOled(uint64_t, char*) { return -1; }
int32_t ZORABASE::GetCameraStatus(uint64_t, uint8_t*) { return -1; }
int32_t ZORABASE::SendOrder2CFW(uint64_t, char*, uint32_t) { return -1; }
int32_t ZORABASE::GetCFWStatus(uint64_t, char*) { return -1; }
uint32_t ZORABASE::GetCFWSlotsNum(uint64_t) { return aseries_profile().cfw_slots; }
int32_t ZORABASE::IsCFWPlugged(uint64_t) { return 0; }
int32_t ZORABASE::ControlShutter(uint64_t, uint8_t) { return -1; }
int32_t ZORABASE::GetShutterStatus(uint64_t) { return -1; }
int32_t ZORABASE::GetHumidity(uint64_t, double*) { return -1; }
double ZORABASE::GetChipHumidity(uint64_t) { return camhumidity / 1000.0; }
int32_t ZORABASE::SetTrigerFunction(uint64_t, uint8_t) { return -1; }
