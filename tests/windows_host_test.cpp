// A Windows host as it meets the installed plug-in: this program sits in a directory of its
// own without libpng16.dll, and qorix.vfp and libpng16.dll sit together in another one. The
// program does not load libpng itself (it makes its frames with libspng), so the only
// libpng16.dll in the process is the one the plug-in brings in.

#include <gtest/gtest.h>

#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "plugin/plugin.h"
#include "reference_decoder.h"
#include "scratch_dir.h"

namespace {

constexpr char kLibpngName[] = "libpng16.dll";
constexpr std::uint32_t kWidth = 11;  // 33 bytes a row, so rows are not word-aligned
constexpr std::uint32_t kHeight = 5;
constexpr int kFrames = 3;

// How a host may load a plug-in that needs a DLL of its own.
enum class Loading { AlteredSearchPath, DllDirectory, PlainLoadLibrary };

struct LoadingCase {
    const char* what;
    Loading loading;
    bool finds;  // whether libpng16.dll beside the plug-in is found
};

constexpr LoadingCase kLoadingCases[] = {
    {"LoadLibraryExA with LOAD_WITH_ALTERED_SEARCH_PATH", Loading::AlteredSearchPath, true},
    {"SetDllDirectoryA to the plug-in's directory", Loading::DllDirectory, true},
    // Windows looks for a DLL's imports beside the program, not beside the DLL.
    {"LoadLibraryA alone", Loading::PlainLoadLibrary, false},
};

std::string directoryOf(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string();
}

std::string moduleFileName(HMODULE module)
{
    char name[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(module, name, MAX_PATH);
    return std::string(name, length);
}

// Writes an 8-bit RGB frame with libspng; its pixels depend on seed.
void writeFrame(const std::string& path, unsigned seed)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 29 + seed * 71);
    spng_ctx* encoder = spng_ctx_new(SPNG_CTX_ENCODER);
    ASSERT_NE(encoder, nullptr);
    spng_set_option(encoder, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = kWidth;
    header.height = kHeight;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    int result = spng_set_ihdr(encoder, &header);
    if (result == 0)
        result = spng_encode_image(encoder, pixels.data(), pixels.size(), SPNG_FMT_PNG,
                                   SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    void* png = result == 0 ? spng_get_png_buffer(encoder, &size, &result) : nullptr;
    spng_ctx_free(encoder);
    ASSERT_EQ(result, 0) << spng_strerror(result);
    const auto* bytes = static_cast<const std::uint8_t*>(png);
    writeFileBytes(path, std::vector<std::uint8_t>(bytes, bytes + size));
    std::free(png);
}

class InstalledPlugin : public testing::TestWithParam<LoadingCase> {
protected:
    void SetUp() override
    {
        // The precondition of every case: nothing but the plug-in's directory holds libpng.
        const std::string programDirectory = directoryOf(moduleFileName(nullptr));
        ASSERT_FALSE(std::filesystem::exists(programDirectory + "\\" + kLibpngName))
            << "the host program must not sit beside " << kLibpngName;
        ASSERT_EQ(GetModuleHandleA(kLibpngName), nullptr);

        std::filesystem::copy_file(QORIX_PLUGIN_PATH, pluginDir_.file("qorix.vfp"));
        std::filesystem::copy_file(QORIX_LIBPNG_DLL_PATH, pluginDir_.file(kLibpngName));
        for (int frame = 0; frame < kFrames; ++frame)
            writeFrame(seriesDir_.file("take_00" + std::to_string(frame + 1) + ".png"),
                       static_cast<unsigned>(frame));

        // The current directory is searched too; it must not be the one that holds libpng.
        char current[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, current);
        previousDirectory_ = current;
        ASSERT_TRUE(SetCurrentDirectoryA(seriesDir_.path().string().c_str()));
    }

    void TearDown() override
    {
        if (module_ != nullptr) FreeLibrary(module_);
        SetDllDirectoryA(nullptr);
        SetCurrentDirectoryA(previousDirectory_.c_str());
    }

    HMODULE load(Loading loading)
    {
        const std::string path = pluginDir_.file("qorix.vfp");
        switch (loading) {
        case Loading::AlteredSearchPath:
            return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        case Loading::DllDirectory:
            SetDllDirectoryA(pluginDir_.path().string().c_str());
            return LoadLibraryA(path.c_str());
        case Loading::PlainLoadLibrary:
            return LoadLibraryA(path.c_str());
        }
        return nullptr;
    }

    ScratchDir pluginDir_;
    ScratchDir seriesDir_;
    std::string previousDirectory_;
    HMODULE module_ = nullptr;
};

TEST_P(InstalledPlugin, FindsLibpngBesideThePluginOnlyWhenTheHostAsksWindowsTo)
{
    const LoadingCase& c = GetParam();
    module_ = load(c.loading);
    if (!c.finds) {
        const DWORD error = GetLastError();
        EXPECT_EQ(module_, nullptr);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
        return;
    }
    ASSERT_NE(module_, nullptr) << "error " << GetLastError();

    // The libpng that came in with the plug-in is the one beside it.
    const HMODULE libpng = GetModuleHandleA(kLibpngName);
    ASSERT_NE(libpng, nullptr);
    EXPECT_TRUE(std::filesystem::equivalent(moduleFileName(libpng),
                                            pluginDir_.file(kLibpngName)));

    // Found by their plain names, and by no decorated ones.
    const auto getPluginInfo = reinterpret_cast<GetPluginInfoExport>(
        reinterpret_cast<void*>(GetProcAddress(module_, "vfGetPluginInfo")));
    const auto getPluginFunc = reinterpret_cast<GetPluginFuncExport>(
        reinterpret_cast<void*>(GetProcAddress(module_, "vfGetPluginFunc")));
    ASSERT_NE(getPluginInfo, nullptr);
    ASSERT_NE(getPluginFunc, nullptr);
    for (const char* decorated : {"vfGetPluginInfo@4", "_vfGetPluginInfo@4", "_vfGetPluginFunc"})
        EXPECT_EQ(GetProcAddress(module_, decorated), nullptr) << decorated;

    PluginInfo pluginInfo{};
    pluginInfo.size = sizeof(PluginInfo);
    ASSERT_EQ(getPluginInfo(&pluginInfo), S_OK);
    EXPECT_STREQ(pluginInfo.description, "Tamrix PNG Reader");
    PluginFunc ops{};
    ops.size = sizeof(PluginFunc);
    ASSERT_EQ(getPluginFunc(&ops), S_OK);

    // Opened by the full Windows path of the series' first file, as a host's file dialog gives it.
    SequenceHandle* handle = nullptr;
    ASSERT_EQ(ops.openFile(seriesDir_.file("take_001.png").c_str(), &handle), S_OK);
    FileInfo fileInfo{};
    fileInfo.size = sizeof(FileInfo);
    EXPECT_EQ(ops.getFileInfo(handle, &fileInfo), S_OK);
    EXPECT_EQ(fileInfo.streamWord, 1u);
    StreamInfo info{};
    info.size = sizeof(StreamInfo);
    ASSERT_EQ(ops.getStreamInfo(handle, kOnlyStream, &info), S_OK);
    EXPECT_EQ(info.frameCountLow, static_cast<std::uint32_t>(kFrames));
    EXPECT_EQ(info.frameCountHigh, 0u);
    ASSERT_EQ(info.width, kWidth);
    ASSERT_EQ(info.height, kHeight);
    EXPECT_EQ(info.bitsPerPixel, 24u);

    const std::int32_t rowBytes = static_cast<std::int32_t>(kWidth * 3);
    for (std::uint32_t frameIndex = 0; frameIndex < static_cast<std::uint32_t>(kFrames);
         ++frameIndex) {
        SCOPED_TRACE(frameIndex);
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(rowBytes) * kHeight, 0xCD);
        FrameRequest request{};
        request.size = sizeof(FrameRequest);
        request.frameLow = frameIndex;
        request.buffer = frame.data();
        request.lineStep = rowBytes;
        ASSERT_EQ(ops.readData(handle, kOnlyStream, &request), S_OK);
        ReferenceFrame reference;
        std::string error;
        ASSERT_TRUE(decodeReference(
            seriesDir_.file("take_00" + std::to_string(frameIndex + 1) + ".png"), reference,
            error))
            << error;
        EXPECT_EQ(frame, reference.bgr);
    }
    EXPECT_EQ(ops.closeFile(handle), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Loadings, InstalledPlugin, testing::ValuesIn(kLoadingCases));

}  // namespace
