// The platform's own ports on Windows: \\.\COMn opened for overlapped I/O.
// Writes and the comm-event wait are overlapped and polled without waiting;
// reads take one byte at a time and, with the MAXDWORD/0/0 read time-outs,
// return at once with whatever is queued.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "serial/line_settings.h"
#include "serial/port.h"
#include "serial/port_backends.h"
#include "serial/port_names.h"
#include "serial/win32/system_text.h"

namespace orv::serial {
namespace {

// Errors by which a USB adapter that was pulled out shows itself.
bool MeansGone(DWORD code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_OPERATION_ABORTED:
      return true;
    default:
      return false;
  }
}

PortStatus Failure(DWORD code, const char* what) {
  return {MeansGone(code) ? PortErrc::kGone : PortErrc::kSystem, static_cast<int>(code),
          std::string(what) + ": " + SystemText(code)};
}

PortStatus LastFailure(const char* what) {
  return Failure(GetLastError(), what);
}

// One manual-reset event, not signalled, without a name.
HANDLE NewEvent() {
  return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

class Win32Port final : public Port {
 public:
  Win32Port(HANDLE handle, const DCB& dcb, const DCB& saved_dcb, const COMMTIMEOUTS& saved_timeouts)
      : handle_(handle), dcb_(dcb), saved_dcb_(saved_dcb), saved_timeouts_(saved_timeouts) {}
  ~Win32Port() override { Close(); }

  PortCapabilities Capabilities() const override { return {true, true, true}; }

  PortStatus SetLineSpeed(std::uint32_t baud, bool rts_on) override {
    DCB dcb = dcb_;
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return LastFailure("GetCommState");
    dcb.BaudRate = baud;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = rts_on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    if (!SetCommState(handle_, &dcb)) return LastFailure("SetCommState");
    dcb_ = dcb;
    return {};
  }

  PortStatus SetModemLine(ModemLine line, bool on) override {
    const DWORD function =
        line == ModemLine::kRts ? (on ? SETRTS : CLRRTS) : (on ? SETDTR : CLRDTR);
    if (!EscapeCommFunction(handle_, function)) return LastFailure("EscapeCommFunction");
    return {};
  }

  PortStatus StartWrite(std::span<const std::uint8_t> bytes) override {
    if (write_event_ == nullptr) {
      write_event_ = NewEvent();
      if (write_event_ == nullptr) return LastFailure("CreateEventW");
    }
    ZeroMemory(&write_overlapped_, sizeof write_overlapped_);
    write_overlapped_.hEvent = write_event_;
    ResetEvent(write_event_);
    if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &bytes_written_,
                   &write_overlapped_)) {
      const DWORD code = GetLastError();
      if (code != ERROR_IO_PENDING) return Failure(code, "WriteFile");
    }
    writing_ = true;
    return {};
  }

  WriteState PollWrite(PortStatus* failure) override {
    if (!writing_) return WriteState::kComplete;
    if (GetOverlappedResult(handle_, &write_overlapped_, &bytes_written_, FALSE)) {
      writing_ = false;
      ResetEvent(write_event_);
      return WriteState::kComplete;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_IO_INCOMPLETE) return WriteState::kPending;
    writing_ = false;
    ResetEvent(write_event_);
    if (failure) *failure = Failure(code, "WriteFile");
    return WriteState::kFailed;
  }

  PortStatus Purge(PortQueue queue) override {
    if (!PurgeComm(handle_, queue == PortQueue::kTransmit ? PURGE_TXCLEAR : PURGE_RXCLEAR))
      return LastFailure("PurgeComm");
    return {};
  }

  PortStatus ArmEvents(std::uint32_t mask) override {
    if (!SetCommMask(handle_, mask)) return LastFailure("SetCommMask");
    armed_mask_ = mask;
    if (event_event_ == nullptr) {
      event_event_ = NewEvent();
      if (event_event_ == nullptr) return LastFailure("CreateEventW");
    }
    return RearmEvents();
  }

  EventPoll PollEvents() override {
    if (!waiting_) return {};
    if (GetOverlappedResult(handle_, &event_overlapped_, &event_bytes_, FALSE)) {
      waiting_ = false;
      ResetEvent(event_event_);
      return {EventPoll::State::kFired, event_mask_, {}};
    }
    const DWORD code = GetLastError();
    if (code == ERROR_IO_INCOMPLETE) return {};
    waiting_ = false;
    ResetEvent(event_event_);
    // A wait can fail while the device is still there: Wine ends every wait
    // on a line without modem-status lines (a pseudo-terminal) at once with
    // ERROR_OPERATION_ABORTED. A device that still answers ClearCommError is
    // not gone, and its status tells what the wait would have reported. On
    // Windows a wait fails only when something really went wrong, and the
    // same status is just as true there.
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(handle_, &errors, &status))
      return {EventPoll::State::kFired, EventsFromStatus(errors, status), {}};
    const DWORD status_code = GetLastError();
    if (MeansGone(code)) return {EventPoll::State::kGone, 0, Failure(code, "WaitCommEvent")};
    if (MeansGone(status_code))
      return {EventPoll::State::kGone, 0, Failure(status_code, "ClearCommError")};
    // Any other failure of the wait ends it like an event that asks for nothing.
    return {EventPoll::State::kFired, 0, {}};
  }

  PortStatus RearmEvents() override {
    if (event_event_ == nullptr) return {PortErrc::kUnsupported, 0, "events are not armed"};
    ZeroMemory(&event_overlapped_, sizeof event_overlapped_);
    event_overlapped_.hEvent = event_event_;
    event_mask_ = 0;
    if (!WaitCommEvent(handle_, &event_mask_, &event_overlapped_)) {
      const DWORD code = GetLastError();
      if (code != ERROR_IO_PENDING) return Failure(code, "WaitCommEvent");
    }
    // Completed at once or pending: either way GetOverlappedResult reports it.
    waiting_ = true;
    return {};
  }

  void DisarmEvents() override {
    // A zero mask ends the pending wait; the event handle goes after it.
    SetCommMask(handle_, 0);
    if (waiting_) {
      DWORD ignored = 0;
      GetOverlappedResult(handle_, &event_overlapped_, &ignored, TRUE);
      waiting_ = false;
    }
    if (event_event_ != nullptr) CloseHandle(event_event_);
    event_event_ = nullptr;
  }

  ReadResult ReadByte() override {
    std::uint8_t byte = 0;
    DWORD got = 0;
    // The read borrows the event wait's event: it runs only while draining,
    // between a finished wait and the next.
    OVERLAPPED read{};
    read.hEvent = event_event_;
    if (!ReadFile(handle_, &byte, 1, &got, &read)) {
      DWORD code = GetLastError();
      if (code == ERROR_IO_PENDING) {
        // With the MAXDWORD/0/0 time-outs Windows never leaves the read
        // pending; Wine does, on an overlapped handle with nothing queued,
        // until the next byte comes. Either way a pending read has nothing
        // now: cancel this read alone (the write may be in flight) and take
        // its outcome, which still holds a byte that arrived meanwhile.
        CancelIoEx(handle_, &read);
        code = GetOverlappedResult(handle_, &read, &got, TRUE) ? ERROR_SUCCESS : GetLastError();
        if (code == ERROR_OPERATION_ABORTED) return {};
      }
      if (code != ERROR_SUCCESS) {
        auto status = Failure(code, "ReadFile");
        return {
            status.code == PortErrc::kGone ? ReadResult::State::kGone : ReadResult::State::kFailed,
            0, status};
      }
    }
    if (got == 1) return {ReadResult::State::kByte, byte, {}};
    return {};
  }

  // The armed events that a line status shows, as a wait would report them.
  DWORD EventsFromStatus(DWORD errors, const COMSTAT& status) const {
    DWORD events = 0;
    if (errors & (CE_FRAME | CE_OVERRUN | CE_RXPARITY)) events |= EV_ERR;
    if (errors & CE_BREAK) events |= EV_BREAK;
    if (status.cbInQue > 0) events |= EV_RXCHAR;
    return events & armed_mask_;
  }

  PortStatus ClearError() override {
    DWORD errors = 0;
    if (!ClearCommError(handle_, &errors, nullptr)) return LastFailure("ClearCommError");
    return {};
  }

  void Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    CancelIo(handle_);
    if (writing_) {
      DWORD ignored = 0;
      GetOverlappedResult(handle_, &write_overlapped_, &ignored, TRUE);
      writing_ = false;
    }
    DisarmEvents();
    DCB closing = ClosingLineSettings(saved_dcb_);
    SetCommState(handle_, &closing);
    SetCommTimeouts(handle_, &saved_timeouts_);
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (write_event_ != nullptr) CloseHandle(write_event_);
    write_event_ = nullptr;
  }

 private:
  HANDLE handle_;
  DCB dcb_;
  DCB saved_dcb_;
  COMMTIMEOUTS saved_timeouts_;
  HANDLE write_event_ = nullptr;
  HANDLE event_event_ = nullptr;
  OVERLAPPED write_overlapped_{};
  OVERLAPPED event_overlapped_{};
  DWORD bytes_written_ = 0;
  DWORD event_bytes_ = 0;
  DWORD event_mask_ = 0;
  DWORD armed_mask_ = 0;
  bool writing_ = false;
  bool waiting_ = false;
};

// Closes the handle on every early return of the opening steps.
struct HandleGuard {
  HANDLE handle;
  ~HandleGuard() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  HANDLE release() {
    HANDLE h = handle;
    handle = INVALID_HANDLE_VALUE;
    return h;
  }
};

PortOpenResult OpenWin32Port(std::string_view name) {
  // 1. The name, as the wide text the system takes.
  if (name.empty() || name.size() > 255)
    return {nullptr, {PortErrc::kInvalidName, 0, "Invalid port name"}};
  std::wstring wide(name.begin(), name.end());

  // 2. Read and write, no sharing, overlapped.
  HandleGuard port{CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr)};
  if (port.handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    PortErrc errc = PortErrc::kSystem;
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) errc = PortErrc::kNotFound;
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) errc = PortErrc::kBusy;
    return {nullptr, {errc, static_cast<int>(code), std::string(name) + ": " + SystemText(code)}};
  }

  // 3. The line: 1200 baud 8N1, no flow control of any kind, DTR and RTS off;
  // every other field as the driver has it.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(port.handle, &dcb))
    return {nullptr,
            {PortErrc::kNotSerial, static_cast<int>(GetLastError()),
             std::string(name) + " is not a serial port"}};
  const DCB saved_dcb = dcb;
  dcb = OpeningLineSettings(dcb);
  // 4.
  if (!SetCommState(port.handle, &dcb)) return {nullptr, LastFailure("SetCommState")};

  // 5. A read returns at once with whatever is waiting; the write time-outs stay.
  COMMTIMEOUTS timeouts{};
  if (!GetCommTimeouts(port.handle, &timeouts)) {
    auto failure = LastFailure("GetCommTimeouts");
    DCB closing = ClosingLineSettings(saved_dcb);
    SetCommState(port.handle, &closing);
    return {nullptr, failure};
  }
  const COMMTIMEOUTS saved_timeouts = timeouts;
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  if (!SetCommTimeouts(port.handle, &timeouts)) {
    auto failure = LastFailure("SetCommTimeouts");
    DCB closing = ClosingLineSettings(saved_dcb);
    SetCommState(port.handle, &closing);
    return {nullptr, failure};
  }
  return {std::make_unique<Win32Port>(port.release(), dcb, saved_dcb, saved_timeouts), {}};
}

}  // namespace

PortOpenResult OpenPlatformPort(std::string_view name, Clock&) {
  return OpenWin32Port(name);
}

PortBackend PlatformPortBackend() {
  return {"", "Serial port (Win32)",
          [](std::string_view name, Clock& clock) { return OpenPlatformPort(name, clock); }};
}

std::string DefaultPortDeviceName(int number) {
  return "\\\\.\\COM" + std::to_string(number);
}

}  // namespace orv::serial
