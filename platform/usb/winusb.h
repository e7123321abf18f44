// WinUSB, SetupAPI and device-file functions (Windows shape), over the USB backend.
// Interface handles and device files are resolved through the kernel-object registry, so a
// freed or unknown handle fails instead of reaching freed memory.
#pragma once

#include <cstdint>

#include "platform/usb/usb_backend.h"
#include "platform/win32/win32.h"

typedef void* WINUSB_INTERFACE_HANDLE;
typedef WINUSB_INTERFACE_HANDLE* PWINUSB_INTERFACE_HANDLE;
typedef void* HDEVINFO;

struct WINUSB_SETUP_PACKET {
  UCHAR RequestType;
  UCHAR Request;
  USHORT Value;
  USHORT Index;
  USHORT Length;
};

// Pipe policy types.
constexpr ULONG SHORT_PACKET_TERMINATE = 0x01;
constexpr ULONG AUTO_CLEAR_STALL = 0x02;
constexpr ULONG PIPE_TRANSFER_TIMEOUT = 0x03;  // ULONG milliseconds, 0 = none

BOOL WinUsb_Initialize(HANDLE deviceFile, PWINUSB_INTERFACE_HANDLE interfaceHandle);
BOOL WinUsb_Free(WINUSB_INTERFACE_HANDLE interfaceHandle);
BOOL WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE interfaceHandle, WINUSB_SETUP_PACKET setup, PUCHAR buffer,
                            ULONG bufferLength, PULONG transferred, LPOVERLAPPED overlapped);
BOOL WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipe, PUCHAR buffer, ULONG bufferLength,
                     PULONG transferred, LPOVERLAPPED overlapped);
BOOL WinUsb_WritePipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipe, PUCHAR buffer, ULONG bufferLength,
                      PULONG transferred, LPOVERLAPPED overlapped);
BOOL WinUsb_SetPipePolicy(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipe, ULONG policyType, ULONG valueLength,
                          void* value);
BOOL WinUsb_GetPipePolicy(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipe, ULONG policyType,
                          PULONG valueLength, void* value);
BOOL WinUsb_AbortPipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipe);

// SetupAPI
constexpr DWORD DIGCF_PRESENT = 0x02;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};

struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;
  char DevicePath[1];  // variable length, zero-terminated
};

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, void* deviceInfoData, const GUID* interfaceClassGuid,
                                 DWORD memberIndex, SP_DEVICE_INTERFACE_DATA* deviceInterfaceData);
// With a null or short detail buffer: FALSE, ERROR_INSUFFICIENT_BUFFER and the size required.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO deviceInfoSet, SP_DEVICE_INTERFACE_DATA* deviceInterfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                      DWORD* requiredSize, void* deviceInfoData);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet);

// Device files
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;

// Opens a device path from the SetupAPI enumeration; INVALID_HANDLE_VALUE and GetLastError on
// failure. CloseHandle closes it.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, void* security, DWORD disposition, DWORD flags,
                   HANDLE templateFile);
