/*
 * Gives a host its way into the plug-in: one export fills in the texts, the other hands out the
 * addresses of the operations. The host must set a record's size before the call, because a null
 * record or a size that does not match exactly is refused before anything is written. getFileInfo,
 * one of the operations handed out, keeps the same rule.
 */
#include <cstring>

#include "decode/decode.h"
#include "plugin/plugin.h"
#include "qorix_build.h"
#include "sequence/sequence.h"

namespace {

constexpr char kFileFilter[] = "Portable Network Graphics (*.png)|*.png";

// sizeof counts the terminator, so each text may have at most 255 characters; a longer one stops
// the build instead of overrunning the field in memcpy.
static_assert(sizeof(kDescription) <= sizeof(PluginInfo::description));
static_assert(sizeof(kFileFilter) <= sizeof(PluginInfo::fileFilter));

}  // namespace

extern "C" HRESULT WINAPI vfGetPluginInfo(PluginInfo* info) noexcept
{
    if (info == nullptr) return E_FAIL;
    if (info->size != sizeof(PluginInfo)) return E_FAIL;
    info->infoWord1 = 1;
    info->infoWord2 = 1;
    info->infoWord3 = 1;
    // Only the texts and their terminators: the bytes behind them stay as the host left them.
    std::memcpy(info->description, kDescription, sizeof(kDescription));
    std::memcpy(info->fileFilter, kFileFilter, sizeof(kFileFilter));
    return S_OK;
}

extern "C" HRESULT WINAPI vfGetPluginFunc(PluginFunc* table) noexcept
{
    if (table == nullptr) return E_FAIL;
    // The size is 24 with 4-byte addresses and 48 with 8-byte ones, so a table laid out for the
    // other width is refused.
    if (table->size != sizeof(PluginFunc)) return E_FAIL;
    table->openFile = openFile;
    table->closeFile = closeFile;
    table->getFileInfo = getFileInfo;
    table->getStreamInfo = getStreamInfo;
    table->readData = readData;
    return S_OK;
}

HRESULT WINAPI getFileInfo(SequenceHandle* handle, FileInfo* info) noexcept
{
    if (handle == nullptr) return E_FAIL;
    if (info == nullptr) return E_FAIL;
    if (info->size != sizeof(FileInfo)) return E_FAIL;
    info->streamWord = 1;
    return S_OK;
}
