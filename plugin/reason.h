#pragma once

// Why a step inside the plug-in failed. The functions below the five operations return one of
// these; each operation turns it into S_OK or E_FAIL at its top, after its argument checks, so
// a test can tell why a call failed where a host only sees E_FAIL.

#include "platform/abi.h"
#include "platform/platform.h"

enum class Reason {
    None,            // nothing failed
    NameTooLong,     // a path or a frame's name does not fit the plug-in's buffers
    NumberTooLarge,  // the number in the opened name passes 2^31 - 1
    Missing,         // no file of that name
    NotAFile,        // a directory, a device or a pipe under that name
    Unreadable,      // a regular file that cannot be opened for reading
    NotPng,          // a file that does not start with the PNG signature
    Greyscale,       // a first frame in grey, which the stream cannot start with
    Damaged,         // a frame file libpng cannot decode
    OverBudget,      // decoding would take more memory than the frame's budget
    NoMemory,        // no memory for the handle or for libpng's structures
};

// The result a host sees for a step that ended with reason.
inline HRESULT resultOf(Reason reason) noexcept
{
    return reason == Reason::None ? S_OK : E_FAIL;
}

// The reason for a frame file that did not open.
inline Reason reasonOf(OpenFailure failure) noexcept
{
    switch (failure) {
    case OpenFailure::Missing: return Reason::Missing;
    case OpenFailure::NotAFile: return Reason::NotAFile;
    case OpenFailure::Unreadable: return Reason::Unreadable;
    }
    return Reason::Unreadable;
}
