// A Windows host as it meets the installed plug-in: this program sits in a directory of its
// own, and qorix.vfp and libpng16.dll sit together in another one whose path has a space and a
// letter outside ASCII. The program does not load libpng itself (it makes its frames with
// libspng). Decoys, DLLs named libpng16.dll with none of libpng's functions, lie where Windows
// looks for a program's DLLs or are already loaded, as other programs' libpng16.dll would be.
//
// With QORIX_INSTALLED_DIR set to such a folder (the unpacked package), the files in it are
// tested; otherwise the build's files are copied into a fresh one.
//
// Windows looks for a program's DLLs beside the program, so each loading case runs in a copy of
// this program in a folder of its own: a case that puts a decoy there never meets one that needs
// the folder empty, whatever runs beside it.

#include <gtest/gtest.h>

#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "file_bytes.h"
#include "plugin/plugin.h"
#include "reference_decoder.h"
#include "scratch_dir.h"

namespace {

constexpr char kLibpngName[] = "libpng16.dll";
constexpr char kPluginName[] = "qorix.vfp";
constexpr char kInstalledDirVariable[] = "QORIX_INSTALLED_DIR";
// Set in the environment of a copy that runs one loading case in a folder of its own.
constexpr char kOwnFolderVariable[] = "QORIX_CASE_IN_OWN_FOLDER";
// A case's copy that has not ended by then is stopped; a box nobody answers would wait for ever.
constexpr DWORD kOwnFolderCaseTimeoutMs = 240000;
constexpr std::uint32_t kWidth = 11;  // 33 bytes a row, so rows are not word-aligned
constexpr std::uint32_t kHeight = 5;
constexpr int kFrames = 3;

// How a host may load a plug-in.
enum class Loading { PlainLoadLibrary, AlteredSearchPath, OtherDllDirectory };

struct LoadingCase {
    const char* name;
    Loading loading;
};

constexpr LoadingCase kLoadingCases[] = {
    {"LoadLibraryA", Loading::PlainLoadLibrary},
    {"LoadLibraryExA_AlteredSearchPath", Loading::AlteredSearchPath},
    // The folder holds a decoy, as a host's own folder of DLLs might.
    {"SetDllDirectoryA_ToADecoysFolder", Loading::OtherDllDirectory},
};

// Where another libpng16.dll waits when the plug-in loads.
enum class Decoy { None, BesideTheProgram, OnPath, AlreadyLoaded };

struct DecoyCase {
    const char* name;
    Decoy decoy;
};

constexpr DecoyCase kDecoyCases[] = {
    {"NoDecoy", Decoy::None},
    {"DecoyBesideTheProgram", Decoy::BesideTheProgram},
    {"DecoyOnPath", Decoy::OnPath},
    {"DecoyAlreadyLoaded", Decoy::AlreadyLoaded},
};

// Letters outside ASCII, one of which the ANSI code page has whatever the system's language.
constexpr wchar_t kNonAsciiLetters[] = {L'\u00e9', L'\u0436', L'\u03b1', L'\u3042'};

// The first of kNonAsciiLetters in the ANSI code page, as the bytes the A functions take.
std::string ansiNonAsciiLetter()
{
    const bool utf8 = GetACP() == CP_UTF8;
    for (const wchar_t letter : kNonAsciiLetters) {
        char bytes[8] = {};
        BOOL replaced = FALSE;
        const int length =
            WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, &letter, 1, bytes,
                                sizeof(bytes), nullptr, utf8 ? nullptr : &replaced);
        if (length > 0 && !replaced) return std::string(bytes, static_cast<std::size_t>(length));
    }
    return {};
}

bool hasSpaceAndNonAscii(const std::string& path)
{
    bool nonAscii = false;
    for (const char c : path) nonAscii = nonAscii || static_cast<unsigned char>(c) >= 0x80;
    return nonAscii && path.find(' ') != std::string::npos;
}

std::string moduleFileName(HMODULE module)
{
    char name[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(module, name, MAX_PATH);
    return std::string(name, length);
}

std::string directoryOf(const std::string& path)
{
    return path.substr(0, path.find_last_of('\\'));
}

bool fileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The folder of the files under test when QORIX_INSTALLED_DIR names one, else empty.
std::string installedDirFromEnvironment()
{
    const char* dir = std::getenv(kInstalledDirVariable);
    return dir != nullptr ? std::string(dir) : std::string();
}

bool runsInOwnFolder()
{
    return GetEnvironmentVariableA(kOwnFolderVariable, nullptr, 0) != 0;
}

// Runs the current case alone in a copy of this program in folder, with its output going where
// this program's goes. The copy's exit status, or a text saying why there is none.
std::string runCurrentCaseInCopy(const std::string& folder, DWORD& exitStatus)
{
    const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
    const std::string copy = folder + "\\windows_host_test.exe";
    if (!CopyFileA(moduleFileName(nullptr).c_str(), copy.c_str(), TRUE))
        return "cannot copy the program, error " + std::to_string(GetLastError());
    std::string line =
        "\"" + copy + "\" --gtest_filter=" + test.test_suite_name() + "." + test.name();
    if (!SetEnvironmentVariableA(kOwnFolderVariable, "1"))
        return "cannot set " + std::string(kOwnFolderVariable);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::fflush(stdout);
    const BOOL created = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &startup, &process);
    const DWORD createError = GetLastError();
    SetEnvironmentVariableA(kOwnFolderVariable, nullptr);
    if (!created) return "cannot start the copy, error " + std::to_string(createError);
    CloseHandle(process.hThread);
    std::string failure;
    if (WaitForSingleObject(process.hProcess, kOwnFolderCaseTimeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        failure = "the copy did not end in time";
    } else if (!GetExitCodeProcess(process.hProcess, &exitStatus)) {
        failure = "no exit status, error " + std::to_string(GetLastError());
    }
    CloseHandle(process.hProcess);
    return failure;
}

// The modules that a loaded module's imports from dllName are bound to, read from its import
// address table as the loader filled it in: one entry per imported function.
std::vector<HMODULE> boundModules(HMODULE module, const char* dllName)
{
    const auto* const base = reinterpret_cast<const unsigned char*>(module);
    const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* const nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<HMODULE> modules;
    for (auto* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dllName) != 0) continue;
        for (auto* slot = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
             slot->u1.Function != 0; ++slot) {
            HMODULE owner = nullptr;
            GetModuleHandleExA(
                GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                    GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(slot->u1.Function)), &owner);
            modules.push_back(owner);
        }
    }
    return modules;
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

std::string frameName(int frameIndex)
{
    return "take_00" + std::to_string(frameIndex + 1) + ".png";
}

// The plug-in's folder: QORIX_INSTALLED_DIR, or a folder "plug ins <letter>" made in scratch
// with the build's two files in it.
class PluginFolder {
public:
    PluginFolder()
    {
        path_ = installedDirFromEnvironment();
        if (!path_.empty()) return;
        const std::string letter = ansiNonAsciiLetter();
        if (letter.empty()) return;
        const std::string path = scratch_.path().string() + "\\plug ins " + letter;
        if (!CreateDirectoryA(path.c_str(), nullptr)) return;
        if (!CopyFileA(QORIX_PLUGIN_PATH, (path + "\\" + kPluginName).c_str(), TRUE)) return;
        if (!CopyFileA(QORIX_LIBPNG_DLL_PATH, (path + "\\" + kLibpngName).c_str(), TRUE)) return;
        path_ = path;
    }

    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }
    std::string file(const char* name) const { return path_ + "\\" + name; }

private:
    ScratchDir scratch_;
    std::string path_;
};

class InstalledPlugin : public testing::TestWithParam<std::tuple<LoadingCase, DecoyCase>> {
protected:
    void SetUp() override
    {
        if (!runsInOwnFolder()) {
            ranInCopy_ = true;
            DWORD exitStatus = 1;
            const std::string failure =
                runCurrentCaseInCopy(programFolder_.path().string(), exitStatus);
            ASSERT_EQ(failure, "");
            ASSERT_EQ(exitStatus, 0u) << "the case failed in its own folder (its output is above)";
            return;
        }
        ASSERT_FALSE(pluginFolder_.path().empty()) << "cannot make the plug-in's folder";
        ASSERT_TRUE(hasSpaceAndNonAscii(pluginFolder_.path())) << pluginFolder_.path();
        ASSERT_TRUE(fileExists(pluginFolder_.file(kPluginName))) << pluginFolder_.path();
        ASSERT_TRUE(fileExists(pluginFolder_.file(kLibpngName))) << pluginFolder_.path();

        // The precondition of every case: the process holds no libpng yet, and the program's
        // own folder, made for this case, has one only when the case puts a decoy there.
        besideProgram_ = directoryOf(moduleFileName(nullptr)) + "\\" + kLibpngName;
        ASSERT_FALSE(fileExists(besideProgram_)) << besideProgram_;
        ASSERT_EQ(GetModuleHandleA(kLibpngName), nullptr);

        decoyFile_ = decoyDir_.file(kLibpngName);
        std::filesystem::copy_file(QORIX_DECOY_DLL_PATH, decoyFile_);
        for (int frame = 0; frame < kFrames; ++frame)
            writeFrame(seriesDir_.file(frameName(frame)), static_cast<unsigned>(frame));

        // The current directory is searched too; it must not be one that holds a libpng16.dll.
        char current[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, current);
        previousDirectory_ = current;
        ASSERT_TRUE(SetCurrentDirectoryA(seriesDir_.path().string().c_str()));

        char path[32767] = {};
        const DWORD length = GetEnvironmentVariableA("PATH", path, sizeof(path));
        previousPath_.assign(path, length);

        switch (std::get<1>(GetParam()).decoy) {
        case Decoy::None: break;
        case Decoy::BesideTheProgram:
            ASSERT_TRUE(CopyFileA(decoyFile_.c_str(), besideProgram_.c_str(), TRUE));
            break;
        case Decoy::OnPath:
            ASSERT_TRUE(SetEnvironmentVariableA(
                "PATH", (decoyDir_.path().string() + ";" + previousPath_).c_str()));
            break;
        case Decoy::AlreadyLoaded:
            decoyModule_ = LoadLibraryA(decoyFile_.c_str());
            ASSERT_NE(decoyModule_, nullptr) << "error " << GetLastError();
            break;
        }
    }

    void TearDown() override
    {
        if (ranInCopy_) return;
        if (module_ != nullptr) FreeLibrary(module_);
        if (decoyModule_ != nullptr) FreeLibrary(decoyModule_);
        SetDllDirectoryA(nullptr);
        SetEnvironmentVariableA("PATH", previousPath_.c_str());
        DeleteFileA(besideProgram_.c_str());
        SetCurrentDirectoryA(previousDirectory_.c_str());
    }

    HMODULE load(Loading loading)
    {
        const std::string path = pluginFolder_.file(kPluginName);
        switch (loading) {
        case Loading::PlainLoadLibrary: return LoadLibraryA(path.c_str());
        case Loading::AlteredSearchPath:
            return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        case Loading::OtherDllDirectory:
            if (!SetDllDirectoryA(decoyDir_.path().string().c_str())) return nullptr;
            return LoadLibraryA(path.c_str());
        }
        return nullptr;
    }

    // Whether this process only ran the case in a copy of itself.
    bool ranInCopy_ = false;
    ScratchDir programFolder_;
    PluginFolder pluginFolder_;
    ScratchDir decoyDir_;
    ScratchDir seriesDir_;
    std::string decoyFile_;
    std::string besideProgram_;
    std::string previousDirectory_;
    std::string previousPath_;
    HMODULE decoyModule_ = nullptr;
    HMODULE module_ = nullptr;
};

TEST_P(InstalledPlugin, BindsToTheLibpngBesideItAndDeliversExactFrames)
{
    if (ranInCopy_) return;
    module_ = load(std::get<0>(GetParam()).loading);
    ASSERT_NE(module_, nullptr) << "error " << GetLastError();

    // Every function the plug-in imports from libpng16.dll is the one beside it, whatever
    // else of that name the process has.
    const HMODULE besideThePlugin = GetModuleHandleA(pluginFolder_.file(kLibpngName).c_str());
    ASSERT_NE(besideThePlugin, nullptr) << "the libpng16.dll beside the plug-in is not loaded";
    const std::vector<HMODULE> bound = boundModules(module_, kLibpngName);
    ASSERT_FALSE(bound.empty());
    for (const HMODULE module : bound) {
        ASSERT_EQ(module, besideThePlugin) << moduleFileName(module);
    }
    if (decoyModule_ != nullptr) {
        EXPECT_NE(decoyModule_, besideThePlugin);
    }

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
    ASSERT_EQ(ops.openFile(seriesDir_.file(frameName(0)).c_str(), &handle), S_OK);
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
    for (int frameIndex = 0; frameIndex < kFrames; ++frameIndex) {
        SCOPED_TRACE(frameIndex);
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(rowBytes) * kHeight, 0xCD);
        FrameRequest request{};
        request.size = sizeof(FrameRequest);
        request.frameLow = static_cast<std::uint32_t>(frameIndex);
        request.buffer = frame.data();
        request.lineStep = rowBytes;
        ASSERT_EQ(ops.readData(handle, kOnlyStream, &request), S_OK);
        ReferenceFrame reference;
        std::string error;
        ASSERT_TRUE(decodeReference(seriesDir_.file(frameName(frameIndex)), reference, error))
            << error;
        EXPECT_EQ(frame, reference.bgr);
    }
    EXPECT_EQ(ops.closeFile(handle), S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Loadings, InstalledPlugin,
    testing::Combine(testing::ValuesIn(kLoadingCases), testing::ValuesIn(kDecoyCases)),
    [](const testing::TestParamInfo<std::tuple<LoadingCase, DecoyCase>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// What Explorer's Properties show for each installed file: the version resource.
struct VersionCase {
    const char* file;
    const char* key;
    const char* expected;
    bool whole;  // the value is exactly expected; else it contains it
};

constexpr VersionCase kVersionCases[] = {
    {kPluginName, "FileDescription", "Tamrix PNG Reader", true},
    {kPluginName, "FileVersion", QORIX_VERSION ".0", true},
    {kPluginName, "ProductVersion", QORIX_VERSION, true},
    {kPluginName, "ProductName", "qorix.vfp", true},
    {kPluginName, "OriginalFilename", "qorix.vfp", true},
    {kPluginName, "LegalCopyright", "zlib License", false},
    {kLibpngName, "FileVersion", QORIX_LIBPNG_VERSION, true},
    {kLibpngName, "ProductVersion", QORIX_LIBPNG_VERSION, true},
    {kLibpngName, "ProductName", "libpng", true},
    {kLibpngName, "OriginalFilename", "libpng16.dll", true},
    {kLibpngName, "LegalCopyright", "libpng License", false},
    {kLibpngName, "LegalCopyright", "zlib License", false},
    {kLibpngName, "FileDescription", "with zlib " QORIX_ZLIB_VERSION " inside", false},
    {kLibpngName, "Comments", "zlib " QORIX_ZLIB_VERSION " is linked inside", false},
};

// The fixed part's file and product version, as four numbers.
struct FixedVersionCase {
    const char* file;
    const char* expected;
};

constexpr FixedVersionCase kFixedVersionCases[] = {
    {kPluginName, QORIX_VERSION ".0"},
    {kLibpngName, QORIX_LIBPNG_VERSION_QUAD},
};

// The file as installed: in QORIX_INSTALLED_DIR, or the build's own.
std::string installedFile(const char* name)
{
    const std::string dir = installedDirFromEnvironment();
    if (!dir.empty()) return dir + "\\" + name;
    return std::strcmp(name, kPluginName) == 0 ? QORIX_PLUGIN_PATH : QORIX_LIBPNG_DLL_PATH;
}

// A file's version resource as GetFileVersionInfoA gives it; empty when it has none.
std::vector<char> versionBlock(const std::string& path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, block.data())) block.clear();
    return block;
}

// The string under key in the block's first language, or false when there is none.
bool versionString(std::vector<char>& block, const char* key, std::string& value)
{
    struct Translation {
        WORD language;
        WORD codePage;
    };
    void* found = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &found, &length) ||
        length < sizeof(Translation))
        return false;
    const auto* translation = static_cast<const Translation*>(found);
    char query[128];
    const int written = std::snprintf(query, sizeof(query), "\\StringFileInfo\\%04x%04x\\%s",
                                      translation->language, translation->codePage, key);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof(query)) return false;
    if (!VerQueryValueA(block.data(), query, &found, &length) || length == 0) return false;
    value = static_cast<const char*>(found);
    return true;
}

std::string fourPartVersion(DWORD high, DWORD low)
{
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
           std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
}

TEST(VersionResource, StringsShowWhatTheBuildKnows)
{
    for (const VersionCase& c : kVersionCases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.key);
        std::vector<char> block = versionBlock(installedFile(c.file));
        ASSERT_FALSE(block.empty()) << "no version resource";
        std::string value;
        ASSERT_TRUE(versionString(block, c.key, value));
        if (c.whole) {
            EXPECT_EQ(value, c.expected);
        } else {
            EXPECT_NE(value.find(c.expected), std::string::npos) << value;
        }
    }
}

TEST(VersionResource, FixedVersionsShowWhatTheBuildKnows)
{
    for (const FixedVersionCase& c : kFixedVersionCases) {
        SCOPED_TRACE(c.file);
        std::vector<char> block = versionBlock(installedFile(c.file));
        ASSERT_FALSE(block.empty()) << "no version resource";
        void* found = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &found, &length));
        ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(found);
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(fourPartVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS), c.expected);
        EXPECT_EQ(fourPartVersion(fixed->dwProductVersionMS, fixed->dwProductVersionLS),
                  c.expected);
        EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    }
}

}  // namespace
