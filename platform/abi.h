#pragma once

// Calling convention, result type and export marking of the plug-in's boundary. This is the
// only header that knows which system it is compiled for.

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>  // WINAPI, HRESULT, S_OK, E_FAIL as Windows defines them

// The exports are listed by name in plugin/exports.def; nothing is marked in the code.
#define QORIX_EXPORT
#else
#include <cstdint>

#define WINAPI
using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// Everything else stays hidden; plugin/exports.map keeps the dynamic table to these names.
#define QORIX_EXPORT __attribute__((visibility("default")))
#endif
