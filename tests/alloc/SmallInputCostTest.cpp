// Small inputs cost what their bytes justify: a 130-byte GIF, a 155-byte RLE4 bitmap, a
// 146-byte uncompressed TIFF and 61 to 150 bytes of bitmap rows, PNG, baseline and progressive
// JPEG and deflate TIFF (images/make_cut_pictures.py) that claim pictures of tens of millions
// of pixels, a float-array preset item whose payload claims hundreds of millions of empty
// programs, and a 3 KB DLL whose export table claims 33 million functions, are refused before
// the memory they claim is asked for. The bytes the test thread asks the allocator for are
// counted.
#define KESTRUNE_COUNTING_NEW_COUNTERS_ONLY // main.cpp has the replacements
#include "components/presets/CInstPresetBase.h"
#include "engine/ComponentFactory.h"
#include "platform/dll/MemoryDllMapping.h"
#include "platform/gdiplus/detail/Codecs.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/support/CountingNew.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

using namespace modeltest;

namespace
{
// A megabyte is far above what any of these inputs justifies and far below what they claim.
constexpr unsigned long long kBound = 1u << 20;
} // namespace

TEST(SmallInputCost, CompressedPicturesTheirBytesCannotFillAreRefused)
{
    for (const char* name : {"images/costly.gif", "images/costly_rle4.bmp",
                             "fuzz/image_decode/uncompressed-picture-past-the-file.tif",
                             "fuzz/image_decode/compression-without-a-codec.tif",
                             "fuzz/image_decode/bitmap-rows-past-the-file.bmp",
                             "fuzz/image_decode/png-rows-past-the-file.png",
                             "fuzz/image_decode/baseline-jpeg-past-the-file.jpg",
                             "fuzz/image_decode/progressive-jpeg-past-the-file.jpg",
                             "fuzz/image_decode/deflate-tiff-past-the-file.tif"})
    {
        const std::string bytes = utilstest::ReadFile(std::string(KESTRUNE_FIXTURES) + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        Gdiplus::detail::DecodedImage image;
        const unsigned long long before = countingnew::ThreadBytesSoFar();
        EXPECT_NE(Gdiplus::detail::DecodeAny(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size(), &image),
                  Gdiplus::Ok)
            << name;
        EXPECT_LT(countingnew::ThreadBytesSoFar() - before, kBound) << name;
        EXPECT_TRUE(image.straight.empty()) << name;
    }
}

TEST(SmallInputCost, AFloatArrayOfManyEmptyProgramsIsRefused)
{
    TestEngine t;
    CInst* array =
        Place(t.root, CreateComponent(t.root, CInstPresetFloatArray::kTypeId, &t.engine, 1, 10));
    for (int32_t programs : {100000000, 2147483647, 10000})
    {
        CMemFile file(64);
        {
            CArchive out(&file, CArchive::store);
            out << programs << int32_t(0) << uint8_t(0) << 1.0f;
        }
        file.Seek(0, CFile::begin);
        CArchive in(&file, CArchive::load);
        const unsigned long long before = countingnew::ThreadBytesSoFar();
        EXPECT_THROW(array->LoadBinData(in, 150), CArchiveException) << programs;
        EXPECT_LT(countingnew::ThreadBytesSoFar() - before, kBound) << programs;
    }
}

TEST(SmallInputCost, AnExportTableLargerThanTheFileIsRefused)
{
    const std::string bytes = utilstest::ReadFile(
        std::string(KESTRUNE_FIXTURES) + "/fuzz/elf_image/export-count-beyond-the-file.dll");
    ASSERT_FALSE(bytes.empty());
    const unsigned long long before = countingnew::ThreadBytesSoFar();
    const DllImageCheck check = InspectDllImage(bytes.data(), bytes.size(), "add");
    EXPECT_FALSE(check.maps);
    EXPECT_EQ(MemoryDllLastError(), memory_dll_error::kBadExeFormat);
    EXPECT_LT(countingnew::ThreadBytesSoFar() - before, kBound);
}
