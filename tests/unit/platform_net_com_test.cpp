// The Winsock and COM stand-ins: the Windows behaviour the dither client and the webcam glue
// rely on.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/com.h"
#include "platform/com/virtual_cam_component.h"
#include "platform/net/winsock.h"
#include "support/fake_virtual_cam.h"

namespace {

namespace ws = zv::winsock;

// The order of the calls is part of what is checked: the first three run before any WSAStartup, so
// socket and WSACleanup must both fail. The successful startup is later paired with one
// WSACleanup.
TEST(WinsockStandIn, NeedsStartupAndRefusesWhatIsNoSocket) {
  EXPECT_EQ(ws::socket(ws::AF_INET, ws::SOCK_STREAM, ws::IPPROTO_TCP), ws::INVALID_SOCKET);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSANOTINITIALISED);
  EXPECT_EQ(ws::WSACleanup(), ws::SOCKET_ERROR);

  ws::WSADATA data;
  ASSERT_EQ(ws::WSAStartup(ws::MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(data.wVersion, 0x0202);
  char c = 0;
  EXPECT_EQ(ws::recv(ws::INVALID_SOCKET, &c, 1, 0), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTSOCK);
  const ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, ws::IPPROTO_TCP);
  ASSERT_NE(s, ws::INVALID_SOCKET);
  EXPECT_EQ(ws::send(s, "x", 1, 0), ws::SOCKET_ERROR);  // not connected
  EXPECT_EQ(ws::closesocket(s), 0);
  EXPECT_EQ(ws::WSACleanup(), 0);

  // Port 4400 is 0x1130, and swapping its two bytes gives 0x3011. In the address below, the first
  // octet, 127, sits in the lowest byte (0x7F), as network order reads on a little-endian machine.
  EXPECT_EQ(ws::htons(4400), 0x3011);
  EXPECT_EQ(ws::inet_addr("127.0.0.1"), 0x0100007Fu);
  EXPECT_EQ(ws::inet_addr("not an address"), 0xFFFFFFFFu);
  EXPECT_EQ(ws::inet_addr(nullptr), 0xFFFFFFFFu);
}

TEST(ComStandIn, BstrCarriesItsLength) {
  // The last byte has its top bit set. It must widen to 0x00E9; a sign-extended char would give
  // 0xFFE9 and fail the check on s[3].
  BSTR s = _com_util::ConvertStringToBSTR("Cam\xE9");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_EQ(s[3], 0xE9);
  EXPECT_EQ(s[4], 0);
  // Three bytes hold two characters and the terminator, so the copy is cut to "Ca" rather than run
  // past the buffer.
  char back[3];
  zv::com::bstr_to_string(s, back, sizeof(back));
  EXPECT_STREQ(back, "Ca");
  SysFreeString(s);
  EXPECT_EQ(_com_util::ConvertStringToBSTR(nullptr), nullptr);
  SysFreeString(nullptr);
}

TEST(ComStandIn, CreationNeedsInitialisationARegisteredClassAndNoOuterObject) {
  // Starts as a non-null value, so that finding null after the failed call proves that the call
  // cleared it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_ZorvexVirtualCam, nullptr, CLSCTX_INPROC_SERVER, IID_IZorvexVirtualCam, &object),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(CoCreateInstance(CLSID_ZorvexVirtualCam, nullptr, CLSCTX_INPROC_SERVER, IID_IZorvexVirtualCam, &object),
            REGDB_E_CLASSNOTREG);
  {
    // The class is registered only while this object lives, which is why the same creation fails
    // before and after this scope.
    zv::test::FakeVirtualCamClass fake;
    int outer = 0;
    EXPECT_EQ(CoCreateInstance(CLSID_ZorvexVirtualCam, &outer, CLSCTX_INPROC_SERVER, IID_IZorvexVirtualCam, &object),
              CLASS_E_NOAGGREGATION);
    // A class id is passed where the interface id belongs: the class is found, but it has no such
    // interface.
    EXPECT_EQ(CoCreateInstance(CLSID_ZorvexVirtualCam, nullptr, CLSCTX_INPROC_SERVER, CLSID_ZorvexVirtualCam, &object),
              E_NOINTERFACE);
    ASSERT_EQ(CoCreateInstance(CLSID_ZorvexVirtualCam, nullptr, CLSCTX_INPROC_SERVER, IID_IZorvexVirtualCam, &object),
              S_OK);
    auto* vcam = static_cast<IZorvexVirtualCam*>(object);
    EXPECT_EQ(vcam->lpVtbl->Release(vcam), 0u);
    EXPECT_EQ(zv::test::FakeVirtualCamClass::living(), 0);
  }
  EXPECT_EQ(CoCreateInstance(CLSID_ZorvexVirtualCam, nullptr, CLSCTX_INPROC_SERVER, IID_IZorvexVirtualCam, &object),
            REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

}  // namespace
