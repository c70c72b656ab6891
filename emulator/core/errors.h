// The emulator's error codes. 0 means no error; every failure is negative.
#pragma once

namespace qobemu {

enum ErrorCode : int {
    kOk = 0,
    kInvalidArgument = -1,  // a null pointer, a bad enumeration value, a malformed text
    kInvalidHandle = -2,    // the handle names no live object
    kNotInitialized = -3,   // the system is not initialised
    kNotFound = -4,         // no device with that serial number, no such file
    kUnsupported = -5,      // the device or object does not offer the operation
    kInvalidState = -6,     // e.g. a camera that is not open
    kOutOfRange = -7,       // a value outside what the device accepts
    kIoError = -8,          // a file could not be read or written
    kBadFormat = -9,        // a file or configuration is malformed
    kOutOfMemory = -10,     // an allocation was refused or failed
    kNotImplemented = -11,  // the emulator does not offer this operation yet
    kInjected = -100,       // default code of an injected error without error=
};

}  // namespace qobemu
