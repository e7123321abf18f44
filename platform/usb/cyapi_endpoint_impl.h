// Internal to platform/usb: the state of one vendor-kit endpoint object.
#pragma once

#include <condition_variable>
#include <deque>
#include <thread>

#include "platform/usb/cyapi.h"

struct CCyUSBEndPoint::Impl {
  // One overlapped transfer, from BeginDataXfer to FinishDataXfer.
  struct Transfer {
    PUCHAR buffer = nullptr;
    LONG length = 0;
    OVERLAPPED* overlapped = nullptr;
    zv::usb::CancelFlag cancel{false};
    bool in_flight = false;  // the worker is moving its data
    bool done = false;
    zv::usb::TransferResult result;
  };

  std::shared_ptr<zv::usb::UsbDevice> device;
  uint64_t connection = 0;
  zv::usb::CancelFlag closing{false};  // set when the owning object closes

  std::mutex mutex;
  std::condition_variable changed;
  int active_calls = 0;  // synchronous transfers under way
  std::deque<std::shared_ptr<Transfer>> transfers;  // queue order, until finished
  std::thread worker;  // serves the queue; started by the first BeginDataXfer
  bool stopping = false;

  bool usable() const {
    return !closing && device && device->attached() && device->connection() == connection;
  }
};
