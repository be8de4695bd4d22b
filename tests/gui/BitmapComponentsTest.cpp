// The bitmap file, load, save, sample-and-hold, array and pixel components, with image files
// and payloads written by hand in Python (tests/fixtures/bitmaps/bitmap_files.py) and the
// files they write read back by Pillow.
#include "components/gui/BitmapArrayBuilder.h"
#include "components/gui/CInstBitmapFile.h"
#include "components/gui/CInstBitmapGetAt.h"
#include "components/gui/CInstBitmapLoad.h"
#include "components/gui/CInstBitmapSH.h"
#include "components/gui/CInstGetPixel.h"
#include "components/gui/CInstSvg.h"
#include "engine/BitmapStore.h"
#include "engine/CEngineState.h"
#include "gui/CVXBitmap.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/msgbox/Log.h"
#include "platform/text/Win1252.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/UtilsTestSupport.h"
#include "tests/values/ValuesTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace valuestest;

namespace
{
// The first argument is the script's command. Some commands are run for the file they write (png,
// bmp, file78, file79), others for the text they print (rgba, probe).
std::string Fixture(const std::vector<std::string>& args)
{
    return pythonoracle::Run("bitmaps/bitmap_files.py", args);
}

// The file is read as a string and turned into unsigned bytes, the form LoadPayload takes.
std::vector<uint8_t> FileBytes(const std::string& path)
{
    const std::string s = utilstest::ReadFile(path);
    return {s.begin(), s.end()};
}

// The pixels of a bitmap as Pillow prints them (RGBA hex).
std::string RgbaHex(const Gdiplus::Bitmap& b)
{
    // Rows run from the top and pixels from the left, two digits a channel with alpha last, so the
    // colour 0x80FF0000 prints as ff000080. The result is compared as one string with the
    // script's, so order and letter case both matter.
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned y = 0; y < b.GetHeight(); ++y)
        for (unsigned x = 0; x < b.GetWidth(); ++x)
        {
            Gdiplus::Color c;
            b.GetPixel(int(x), int(y), &c);
            for (uint8_t v : {c.GetR(), c.GetG(), c.GetB(), c.GetA()})
            {
                hex += digits[v >> 4];
                hex += digits[v & 15];
            }
        }
    return hex;
}

// Printed output ends in a line break that RgbaHex does not produce, so it is cut off before the
// two are compared.
std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Stands in for a colour producer. It answers with the address of its own member, so a test can
// change the colour between triggers without linking again.
class ColourSource : public CInst
{
  public:
    explicit ColourSource(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kConnectorTypeColour, 2, 3);
    }
    ColourValue* R2L_GetColor(uint32_t, int) override { return &colour; }
    ColourValue colour;
};

// one.png and one.bmp are made with the same size and last argument and so hold the same pixels in
// two formats, which the tests of sharing rely on. two.png differs in size, 5 by 2 against 4 by 3,
// so a mix-up shows.
struct Images
{
    // Must stay the first member: the paths below are built from it as the members are initialised
    // in order, and the folder then outlives them.
    utilstest::TempFolder tmp;
    std::string png1 = tmp / "one.png";
    std::string bmp1 = tmp / "one.bmp";
    std::string png2 = tmp / "two.png";
    Images()
    {
        Fixture({"png", png1, "4", "3", "1"});
        Fixture({"bmp", bmp1, "4", "3", "1"});
        Fixture({"png", png2, "5", "2", "2"});
    }
};

// Each call of Load makes another component of the same engine, so bitmaps loaded through one rig
// meet in one store. A test that must rule out sharing uses a second rig.
struct BitmapFileRig
{
    CInstBitmapFile* Load(const std::string& path)
    {
        auto* c = Make<CInstBitmapFile>(t, 105);
        TestSource* name = Feed(t, c, 0, kString);
        name->s = path.c_str();
        // Input 1 is the load trigger; the name has to be in place before it fires, since it is
        // read then.
        c->L2R_TriggerId(c->NewStamp(), 1);
        return c;
    }
    TestEngine t;
    // Bound to the engine above, so t has to be declared before it.
    BitmapStore& store = t.engine.GetBitmapStore();
};
} // namespace

// ---- the bitmap file ----

TEST(BitmapFile, FilesOfTheSamePixelsShareOneEntryAndAnExportSavesItOnce)
{
    // The two files differ in name and in bytes but not in pixels, so a shared entry shows that
    // the store compares what was decoded. Each component counts as one use, hence 2.
    Images images;
    BitmapFileRig rig;
    CInstBitmapFile* a = rig.Load(images.png1);
    CInstBitmapFile* b = rig.Load(images.bmp1);
    ASSERT_NE(a->m_pEntry, nullptr);
    EXPECT_EQ(a->m_pEntry, b->m_pEntry);
    EXPECT_EQ(rig.store.GetCount(), 1);
    EXPECT_EQ(a->m_pEntry->m_nUseCount, 2);
    // Output 1 gives the width and output 2 the height.
    EXPECT_EQ(a->R2L_GetInt(0, 1), 4);
    EXPECT_EQ(a->R2L_GetInt(0, 2), 3);

    // An export writes the store record, then the components with their index.
    rig.t.engine.GetEngineState()->m_exportInProgress = true;
    // The store record is written between BeginSave and EndSave, and the components' payloads are
    // taken inside the same span and with the export flag still set, because that is when they
    // write an index in place of the image.
    rig.store.BeginSave();
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    rig.store.SaveBitmaps(ar);
    // The archive buffers what it writes, so without this the data read from the file below could
    // be cut short.
    ar.Flush();
    const std::vector<uint8_t> pa = PayloadOf(a), pb = PayloadOf(b);
    rig.store.EndSave();
    rig.t.engine.GetEngineState()->m_exportInProgress = false;
    // Mode byte 1, then the index 0 as four little-endian bytes. Both components write the same
    // payload because they share the entry.
    EXPECT_EQ(pa, (std::vector<uint8_t>{1, 0, 0, 0, 0}));
    EXPECT_EQ(pb, pa);
    utilstest::WriteFile(images.tmp / "record",
                         std::string(file.Data().begin(), file.Data().end()));
    const auto lines = pythonoracle::Lines(
        pythonoracle::Run("plugin/bitmap_record.py", {"parse", images.tmp / "record"}));
    // Two components use the image, yet the record holds it once: a first line of 1 and a single
    // line after it.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "1");
}

TEST(BitmapFile, OutsideAnExportTheImageIsEmbeddedAndComesBack)
{
    // Without an export the payload is mode byte 0, a four-byte length and the image itself, so
    // anything useful is longer than 5 bytes.
    Images images;
    BitmapFileRig rig;
    CInstBitmapFile* a = rig.Load(images.png2);
    const std::vector<uint8_t> payload = PayloadOf(a);
    ASSERT_GT(payload.size(), 5u);
    EXPECT_EQ(payload[0], 0); // mode: embedded bytes
    // A second engine has an empty store, so the bitmap can only come from the embedded bytes and
    // not from an entry that is already there.
    BitmapFileRig other;
    auto* b = Make<CInstBitmapFile>(other.t, 105);
    EXPECT_EQ(LoadPayload(b, payload, 156), 0u);
    ASSERT_NE(b->m_pEntry, nullptr);
    EXPECT_EQ(RgbaHex(*b->R2L_GetBitmap(0, 0)), Trimmed(Fixture({"rgba", images.png2})));
    // The toolbox's copy embeds as well.
    rig.t.engine.m_bSaveBitmapIndexes = 0;
    // The export flag alone is not enough for an index to be written: with m_bSaveBitmapIndexes at
    // 0 the payload is the same embedded one as before.
    rig.t.engine.GetEngineState()->m_exportInProgress = true;
    EXPECT_EQ(PayloadOf(a), payload);
    rig.t.engine.GetEngineState()->m_exportInProgress = false;
}

TEST(BitmapFile, PayloadsOfVersions78And79FromPython)
{
    Images images;
    const std::string p78 = images.tmp / "p78", p79i = images.tmp / "p79i",
                      p79e = images.tmp / "p79e", p79m = images.tmp / "p79m";
    // The four payloads are an old version 78 image, then in the version 79 layout an index of -1
    // (no bitmap), an embedded image, and the unusual mode byte 7 with index 0.
    Fixture({"file78", p78, images.png1});
    Fixture({"file79", p79i, "1", "-1"});
    Fixture({"file79", p79e, "0", images.png1});
    Fixture({"file79", p79m, "7", "0"});
    const std::string expected = Trimmed(Fixture({"rgba", images.png1}));

    BitmapFileRig rig;
    // This one has to load first: it puts the only entry into the store, and index 0 in the last
    // payload refers to it.
    auto* old = Make<CInstBitmapFile>(rig.t, 105);
    EXPECT_EQ(LoadPayload(old, FileBytes(p78), 78), 0u);
    ASSERT_NE(old->m_pEntry, nullptr);
    EXPECT_EQ(RgbaHex(*old->R2L_GetBitmap(0, 0)), expected);
    EXPECT_EQ(rig.store.GetCount(), 1);

    // Index -1 is a valid payload for a component without a bitmap. It loads without error, and
    // the outputs answer null and 0.
    auto* none = Make<CInstBitmapFile>(rig.t, 105);
    EXPECT_EQ(LoadPayload(none, FileBytes(p79i), 79), 0u);
    EXPECT_EQ(none->m_pEntry, nullptr);
    EXPECT_EQ(none->R2L_GetBitmap(0, 0), nullptr);
    EXPECT_EQ(none->R2L_GetInt(0, 1), 0);

    auto* embedded = Make<CInstBitmapFile>(rig.t, 105);
    EXPECT_EQ(LoadPayload(embedded, FileBytes(p79e), 79), 0u);
    EXPECT_EQ(embedded->m_pEntry, old->m_pEntry); // shared through the store
    EXPECT_EQ(old->m_pEntry->m_nUseCount, 2);

    // Any non-zero mode byte reads as a store index.
    auto* indexed = Make<CInstBitmapFile>(rig.t, 105);
    // Read as version 156 although written in the version 79 layout, so the later version still
    // takes the same bytes.
    EXPECT_EQ(LoadPayload(indexed, FileBytes(p79m), 156), 0u);
    EXPECT_EQ(indexed->m_pEntry, old->m_pEntry);
}

TEST(BitmapFile, ImpossibleLengthsRaiseTheArchiveExceptionBeforeAllocating)
{
    BitmapFileRig rig;
    auto* c = Make<CInstBitmapFile>(rig.t, 105);
    // After mode byte 0 the lengths are 0x7fffffff, far more than the stream holds; 0xfffffffe,
    // which is -2 as a signed number; and 4 with only two bytes following. One component takes all
    // three, and none of them may leave an entry behind.
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{0, 0xff, 0xff, 0xff, 0x7f},
                                              std::vector<uint8_t>{0, 0xfe, 0xff, 0xff, 0xff},
                                              std::vector<uint8_t>{0, 4, 0, 0, 0, 1, 2}})
        EXPECT_THROW(LoadPayload(c, bytes, 156), CArchiveException);
    EXPECT_EQ(c->m_pEntry, nullptr);
}

// Shows the contrast with the bitmap load component, which fires even when its file is missing.
TEST(BitmapFile, AMissingFileGivesNoBitmapAndFiresNothing)
{
    Images images;
    BitmapFileRig rig;
    auto* c = Make<CInstBitmapFile>(rig.t, 105);
    TestSource* name = Feed(rig.t, c, 0, kString);
    TestSink* out = Drain(rig.t, c, 0, kBitmap);
    // Before anything is loaded the width reads 0.
    EXPECT_EQ(c->R2L_GetInt(0, 1), 0);
    name->s = (images.tmp / "missing.png").c_str();
    c->L2R_TriggerId(c->NewStamp(), 1);
    EXPECT_EQ(out->triggers, 0);
    name->s = images.png1.c_str();
    c->L2R_TriggerId(c->NewStamp(), 1);
    EXPECT_EQ(out->triggers, 1);
    // A relative or drive-letter name opens nothing.
    for (const char* bad : {"one.png", "C:\\one.png"})
    {
        // The good file was loaded just before, so a null entry also shows that a failed load lets
        // go of the earlier bitmap. No schematic path is set in this rig, so a relative name has
        // no folder to start from.
        name->s = bad;
        c->L2R_TriggerId(c->NewStamp(), 1);
        EXPECT_EQ(c->m_pEntry, nullptr) << bad;
    }
}

// An entry whose use count falls to 0 has to stay alive in the store: the test reads its count
// after Detach, and Reattach must find the same entry by pointer and count it once more.
TEST(BitmapFile, LeavingTheEngineReleasesTheEntryAndComingBackTakesItAgain)
{
    Images images;
    BitmapFileRig rig;
    CInstBitmapFile* a = rig.Load(images.png1);
    CVXBitmap* entry = a->m_pEntry;
    a->Detach();
    EXPECT_EQ(a->m_pEntry, nullptr);
    EXPECT_EQ(entry->m_nUseCount, 0);
    a->Reattach();
    EXPECT_EQ(a->m_pEntry, entry);
    EXPECT_EQ(entry->m_nUseCount, 1);
}

// A relative name, or a bare one, is taken from the schematic's folder: the images beside a
// schematic go with it when the folder moves (here, after the move, from the new folder only).
TEST(SchematicImages, RelativeNamesAreTakenFromTheFolderTheSchematicIsIn)
{
    // The images are made under "before" and the folder is then renamed, so they can be found only
    // through the new path.
    utilstest::TempFolder tmp;
    const std::filesystem::path before = tmp / "before", after = tmp / "after";
    std::filesystem::create_directories(before / "img");
    Fixture({"png", (before / "img" / "knob.png").string(), "4", "3", "1"});
    utilstest::WriteFile(before / "img" / "knob.svg",
                         "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
                         "<rect width='8' height='8' fill='#ff0000'/></svg>");
    std::filesystem::copy_file(before / "img" / "knob.png", before / "beside.png");
    std::filesystem::rename(before, after);
    TestEngine t;
    // No song.module is ever written; the path serves only to give the folder. It is converted
    // from UTF-8 to Windows-1252 because the engine takes it as a CString.
    t.engine.SetSchematicPath(CString(kestrune::Utf8ToWin1252((after / "song.module").string())));

    // Both kinds of slash, a bare file name, and a path that goes into img and back out to
    // beside.png have to lead to an image 4 pixels wide.
    for (const char* name : {"img\\knob.png", "img/knob.png", "beside.png", "img\\..\\beside.png"})
    {
        auto* file = Make<CInstBitmapFile>(t, 105);
        Feed(t, file, 0, kString)->s = name;
        file->L2R_TriggerId(file->NewStamp(), 1);
        EXPECT_NE(file->m_pEntry, nullptr) << name;
        EXPECT_EQ(file->R2L_GetInt(0, 1), 4) << name;

        // The load component has to resolve the same names in the same way as the file component.
        auto* load = Make<CInstBitmapLoad>(t, 276);
        Feed(t, load, 0, kString)->s = name;
        load->L2R_TriggerId(load->NewStamp(), 1);
        EXPECT_NE(load->R2L_GetBitmap(0, 0), nullptr) << name;
    }
    // Trigger input 5 loads the file. Output 1 fires when it was found and output 2 when it was
    // not, so exactly one of the two sinks may count.
    auto* svg = Make<CInstSvg>(t, 1185);
    Feed(t, svg, 0, kString)->s = "img\\knob.svg";
    TestSink* loaded = Drain(t, svg, 1, kTrigger);
    TestSink* missing = Drain(t, svg, 2, kTrigger);
    svg->L2R_TriggerId(svg->NewStamp(), 5);
    EXPECT_EQ(loaded->triggers, 1);
    EXPECT_EQ(missing->triggers, 0);
}

// ---- load, save, sample and hold ----

TEST(BitmapLoad, AMissingFileKeepsTheBitmapAndStillFires)
{
    // Output 1 reports that a load was tried, not that it worked: after the missing file the count
    // is 2 while the bitmap is still the very same object.
    Images images;
    TestEngine t;
    auto* c = Make<CInstBitmapLoad>(t, 276);
    TestSource* name = Feed(t, c, 0, kString);
    TestSink* done = Drain(t, c, 1, kTrigger);
    name->s = images.png1.c_str();
    c->L2R_TriggerId(c->NewStamp(), 1);
    Gdiplus::Bitmap* first = c->R2L_GetBitmap(0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RgbaHex(*first), Trimmed(Fixture({"rgba", images.png1})));
    name->s = (images.tmp / "missing.png").c_str();
    c->L2R_TriggerId(c->NewStamp(), 1);
    EXPECT_EQ(c->R2L_GetBitmap(0, 0), first);
    EXPECT_EQ(done->triggers, 2);
    // Input 2 clears the bitmap, and it does so without firing, so the count stays at 2.
    c->L2R_TriggerId(c->NewStamp(), 2);
    EXPECT_EQ(c->R2L_GetBitmap(0, 0), nullptr);
    EXPECT_EQ(done->triggers, 2);
}

TEST(BitmapSave, TheFormatWordChoosesTheEncoderWhateverTheExtension)
{
    Images images;
    TestEngine t;
    auto* c = Make(t, 274);
    TestSource* bitmap = Feed(t, c, 0, kBitmap);
    TestSource* name = Feed(t, c, 1, kString);
    TestSource* word = Feed(t, c, 3, kString);
    TestSink* done = Drain(t, c, 0, kTrigger);
    // The test owns the image and the source only hands out its pointer, so it has to live until
    // the last trigger.
    std::unique_ptr<Gdiplus::Bitmap> image(Gdiplus::Bitmap::FromFile(images.png2.c_str()));
    bitmap->bitmap = image.get();
    // The words match only in lower case and in full. "GIF" and "jpg" are not among them and fall
    // back to PNG, as any unknown word in this table does.
    const struct
    {
        const char* word;
        const char* format;
    } cases[] = {{"gif", "GIF"}, {"bmp", "BMP"}, {"jpeg", "JPEG"}, {"tiff", "TIFF"},
                 {"png", "PNG"}, {"GIF", "PNG"}, {"jpg", "PNG"}};
    for (const auto& k : cases)
    {
        // The name ends in .png in each case, so only the word can explain the format found. The
        // folders do not exist beforehand and have to be made by the save; one for each word keeps
        // an earlier file from passing for a new one.
        const std::string target = images.tmp / (std::string("a/b/") + k.word + "/x.png");
        name->s = target.c_str();
        word->s = k.word;
        c->L2R_TriggerId(c->NewStamp(), 2);
        // The probe prints format, width and height, here for instance "GIF 5 2".
        EXPECT_EQ(Trimmed(Fixture({"probe", target})), std::string(k.format) + " 5 2") << k.word;
    }
    EXPECT_EQ(done->triggers, 7);
}

TEST(BitmapSave, AFailedSaveKeepsTheOldFileIsLoggedAndStillFires)
{
    Images images;
    TestEngine t;
    auto* c = Make(t, 274);
    TestSource* bitmap = Feed(t, c, 0, kBitmap);
    TestSource* name = Feed(t, c, 1, kString);
    TestSink* done = Drain(t, c, 0, kTrigger);
    const std::string target = images.tmp / "keep.png";
    // Contents that are no image at all make it plain afterwards whether the target was touched.
    utilstest::WriteFile(target, "old contents");
    name->s = target.c_str();
    std::unique_ptr<Gdiplus::Bitmap> empty(Gdiplus::Bitmap::FromBytes("junk", 4));
    bitmap->bitmap = empty.get(); // no pixels: nothing can be encoded
    // Capturing starts just before the save, so the one message counted below can only come from
    // it.
    kestrune::LogCapture log;
    c->L2R_TriggerId(c->NewStamp(), 2);
    EXPECT_EQ(utilstest::ReadFile(target), "old contents");
    ASSERT_EQ(log.Texts().size(), 1u);
    EXPECT_NE(std::string(log.Texts()[0].GetString()).find("keep.png"), std::string::npos);
    EXPECT_EQ(done->triggers, 1);
    // No temporary file is left beside the target.
    for (const auto& e : std::filesystem::directory_iterator(images.tmp.Path()))
        EXPECT_EQ(e.path().filename().string().rfind("keep.png.", 0), std::string::npos)
            << e.path();
    // Without a bitmap nothing happens at all.
    bitmap->bitmap = nullptr;
    // A missing bitmap differs from a failed save: the count stays at 1 because the trigger is not
    // passed on.
    c->L2R_TriggerId(c->NewStamp(), 2);
    EXPECT_EQ(done->triggers, 1);
}

// The bitmap is held and fires whatever the word; the word matters only when the payload is
// written. "JPEG" in capitals falls back to PNG, as in the save component.
TEST(BitmapSH, TheFormatWordDecidesWhatIsSaved)
{
    Images images;
    std::unique_ptr<Gdiplus::Bitmap> image(Gdiplus::Bitmap::FromFile(images.png1.c_str()));
    const struct
    {
        const char* word;
        std::vector<uint8_t> magic; // the first image bytes; empty: nothing saved
    } cases[] = {
        {"none", {}}, {"jpeg", {0xff, 0xd8}}, {"JPEG", {0x89, 'P', 'N', 'G'}}, {"bmp", {'B', 'M'}}};
    for (const auto& k : cases)
    {
        TestEngine t;
        auto* c = Make<CInstBitmapSH>(t, 281);
        Feed(t, c, 0, kBitmap)->bitmap = image.get();
        Feed(t, c, 2, kString)->s = k.word;
        TestSink* done = Drain(t, c, 1, kTrigger);
        c->L2R_TriggerId(c->NewStamp(), 1);
        EXPECT_EQ(done->triggers, 1);
        // The component must hold a copy. Were it the source's pointer, a later change to the
        // source would show through the held bitmap.
        ASSERT_NE(c->R2L_GetBitmap(0, 0), image.get());
        const std::vector<uint8_t> payload = PayloadOf(c);
        auto* back = Make<CInstBitmapSH>(t, 281);
        EXPECT_EQ(LoadPayload(back, payload, 156), 0u);
        if (k.magic.empty())
        {
            // "none" leaves a single 0 byte, the mark for no image, and such a payload loads back
            // to a null bitmap.
            EXPECT_EQ(payload, std::vector<uint8_t>{0}) << k.word;
            EXPECT_EQ(back->R2L_GetBitmap(0, 0), nullptr);
            continue;
        }
        // The image starts at offset 5, after the mark 1 and a four-byte length. The size has to
        // be checked first, since the comparison below reads that many bytes from there without a
        // bound of its own.
        ASSERT_GT(payload.size(), 5 + k.magic.size());
        EXPECT_EQ(payload[0], 1);
        EXPECT_TRUE(std::equal(k.magic.begin(), k.magic.end(), payload.begin() + 5)) << k.word;
        ASSERT_NE(back->R2L_GetBitmap(0, 0), nullptr);
        EXPECT_EQ(back->R2L_GetBitmap(0, 0)->GetWidth(), 4u);
    }
}

// ---- arrays ----

struct ArrayRig
{
    // Input 2 is left out here because it is the trigger that stores the bitmap; Set fires it. The
    // format word on input 3 matters only when a payload is written.
    ArrayRig()
    {
        builder = Make<CInstBitmapArrayBuilder>(t, 280);
        bitmap = Feed(t, builder, 0, kBitmap);
        index = Feed(t, builder, 1, kInt);
        word = Feed(t, builder, 3, kString);
        done = Drain(t, builder, 1, kTrigger);
    }
    // Index and bitmap have to be set before the trigger, which reads both. A null bitmap is
    // allowed and empties the slot.
    void Set(int i, Gdiplus::Bitmap* b)
    {
        index->i = i;
        bitmap->bitmap = b;
        builder->L2R_TriggerId(builder->NewStamp(), 2);
    }
    TestEngine t;
    CInstBitmapArrayBuilder* builder;
    TestSource *bitmap, *index, *word;
    TestSink* done;
};

// Storing at 0 and 2 leaves slot 1 empty, so the array has three slots and two bitmaps.
TEST(BitmapArray, EmptySlotsAreSavedAsAbsentAndLoadBackWithoutGaps)
{
    Images images;
    std::unique_ptr<Gdiplus::Bitmap> a(Gdiplus::Bitmap::FromFile(images.png1.c_str()));
    std::unique_ptr<Gdiplus::Bitmap> b(Gdiplus::Bitmap::FromFile(images.png2.c_str()));
    ArrayRig rig;
    rig.Set(0, a.get());
    rig.Set(2, b.get());
    EXPECT_EQ(rig.builder->m_array.bitmaps.size(), 3u);
    rig.word->s = "png";
    const std::vector<uint8_t> payload = PayloadOf(rig.builder);
    ASSERT_GT(payload.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + 5),
              (std::vector<uint8_t>{3, 0, 0, 0, 1}));
    // count, then present 1 with its PNG, present 0, present 1 with its PNG
    CMemFile file(payload);
    CArchive ar(&file, CArchive::load);
    std::vector<int> present;
    // The count was checked above and is read here only to move past it.
    ar.ReadValue<int32_t>();
    for (int k = 0; k < 3; ++k)
    {
        present.push_back(ar.ReadValue<uint8_t>());
        if (present.back())
        {
            // A present slot carries a four-byte length and then that many bytes; they have to be
            // read in full, or the next present mark would be taken from inside the image.
            const int32_t n = ar.ReadValue<int32_t>();
            std::vector<uint8_t> skip(static_cast<size_t>(n));
            ar.ReadExact(skip.data(), skip.size());
            // The second byte of the PNG signature is the letter P.
            EXPECT_EQ(skip[1], 'P');
        }
    }
    EXPECT_EQ(present, (std::vector<int>{1, 0, 1}));

    auto* back = Make<CInstBitmapArrayBuilder>(rig.t, 269);
    EXPECT_EQ(LoadPayload(back, payload, 156), 0u);
    // The gap is closed on loading: the bitmap saved from slot 2 comes back in slot 1, so indexes
    // past an empty slot are not kept through a save.
    ASSERT_EQ(back->m_array.bitmaps.size(), 2u);
    EXPECT_EQ(RgbaHex(*back->m_array.bitmaps[0]), RgbaHex(*a));
    EXPECT_EQ(RgbaHex(*back->m_array.bitmaps[1]), RgbaHex(*b));

    rig.word->s = "none";
    // The count of 3 is still written, followed by one 0 byte for each slot, even for the two that
    // hold a bitmap.
    EXPECT_EQ(PayloadOf(rig.builder), (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0}));
}

// Of the payloads at the end, one counts 0x7fffffff slots and one -1; {5, 0, 0, 0, 0} promises
// five slots with a single byte left, and the last promises nine bytes of image and has none.
TEST(BitmapArray, IndexesOutsideTheBoundsChangeNothing)
{
    Images images;
    std::unique_ptr<Gdiplus::Bitmap> a(Gdiplus::Bitmap::FromFile(images.png1.c_str()));
    ArrayRig rig;
    // Storing at index 3 in an empty array grows it to four slots, and the three before it stay
    // null.
    rig.Set(3, a.get());
    EXPECT_EQ(rig.builder->m_array.bitmaps.size(), 4u);
    EXPECT_EQ(rig.builder->m_array.bitmaps[0], nullptr);
    EXPECT_EQ(rig.done->triggers, 1);
    // The limit itself is the first index too large. A refused index neither grows the array nor
    // fires, so the count stays at 1.
    for (int bad : {-1, CInstBitmapArrayBuilder::kMaxBitmapArraySlots, 0x7fffffff})
    {
        rig.Set(bad, a.get());
        EXPECT_EQ(rig.builder->m_array.bitmaps.size(), 4u) << bad;
    }
    EXPECT_EQ(rig.done->triggers, 1);
    rig.Set(3, nullptr); // no bitmap: the slot empties, and it fires
    EXPECT_EQ(rig.builder->m_array.bitmaps[3], nullptr);
    EXPECT_EQ(rig.done->triggers, 2);
    // Input 4 empties the whole array and, unlike storing, does not fire.
    rig.builder->L2R_TriggerId(rig.builder->NewStamp(), 4);
    EXPECT_TRUE(rig.builder->m_array.bitmaps.empty());
    EXPECT_EQ(rig.done->triggers, 2);

    // Payload counts beyond the bound or the stream are refused before anything is made.
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{0xff, 0xff, 0xff, 0x7f},
          std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff}, std::vector<uint8_t>{5, 0, 0, 0, 0},
          std::vector<uint8_t>{1, 0, 0, 0, 1, 9, 0, 0, 0}})
        EXPECT_THROW(LoadPayload(rig.builder, bytes, 156), CArchiveException);
}

// With type id 269 the component takes a file name on input 0, where 280 takes a bitmap. Storing
// at index 1 first makes an empty slot 0, so the size is 2.
TEST(BitmapArray, FileSlotsLoadThroughPngAndAMissingFileStillFires)
{
    Images images;
    TestEngine t;
    auto* c = Make<CInstBitmapArrayBuilder>(t, 269);
    TestSource* name = Feed(t, c, 0, kString);
    TestSource* index = Feed(t, c, 1, kInt);
    TestSink* done = Drain(t, c, 1, kTrigger);
    name->s = images.bmp1.c_str();
    index->i = 1;
    c->L2R_TriggerId(c->NewStamp(), 2);
    ASSERT_EQ(c->m_array.bitmaps.size(), 2u);
    EXPECT_EQ(RgbaHex(*c->m_array.bitmaps[1]), Trimmed(Fixture({"rgba", images.png1})));
    name->s = (images.tmp / "missing.png").c_str();
    // Index 5 would grow the array to six slots; the size staying at 2 shows that a missing file
    // leaves the array alone, though the trigger still goes on.
    index->i = 5;
    c->L2R_TriggerId(c->NewStamp(), 2);
    EXPECT_EQ(c->m_array.bitmaps.size(), 2u);
    EXPECT_EQ(done->triggers, 2);
}

TEST(BitmapGetAt, CopiesASlotAndIgnoresMissingOnes)
{
    Images images;
    ArrayRig rig;
    std::unique_ptr<Gdiplus::Bitmap> a(Gdiplus::Bitmap::FromFile(images.png1.c_str()));
    rig.Set(0, a.get());
    rig.Set(2, a.get());
    auto* get = Make<CInstBitmapGetAt>(rig.t, 270);
    Link(rig.t, rig.builder, 0, get, 0);
    TestSource* index = Feed(rig.t, get, 1, kInt);
    TestSink* out = Drain(rig.t, get, 1, kTrigger);
    index->i = 2;
    get->L2R_TriggerId(get->NewStamp(), 2);
    ASSERT_NE(get->R2L_GetBitmap(0, 0), nullptr);
    Gdiplus::Bitmap* copy = get->R2L_GetBitmap(0, 0);
    // The component must hand out its own copy, in the pixel format of the slot, so that it does
    // not depend on what later happens to the array.
    EXPECT_NE(copy, rig.builder->m_array.bitmaps[2]);
    EXPECT_EQ(copy->GetPixelFormat(), rig.builder->m_array.bitmaps[2]->GetPixelFormat());
    EXPECT_EQ(out->triggers, 1);
    // 1 is inside the array but empty, 3 is one past the last slot, and -1 lies before the first.
    // After each of them the earlier copy is still there by pointer and nothing fires.
    for (int bad : {1, 3, -1})
    {
        index->i = bad;
        get->L2R_TriggerId(get->NewStamp(), 2);
        EXPECT_EQ(get->R2L_GetBitmap(0, 0), copy) << bad;
    }
    EXPECT_EQ(out->triggers, 1);
    index->i = 0;
    // Reads the slot again without a trigger on input 2, here slot 0, and fires output 1, so after
    // loading a schematic those below it get their bitmap.
    get->ReLinkStreamInputs(); // the after-load pass
    EXPECT_EQ(out->triggers, 2);
}

// ---- pixels ----

TEST(Pixels, ReadOutsideGivesOpaqueBlackAndAPremultipliedPixelComesBackStraight)
{
    TestEngine t;
    auto* get = Make<CInstGetPixel>(t, 375);
    TestSource* bitmap = Feed(t, get, 0, kBitmap);
    TestSource* x = Feed(t, get, 1, kInt);
    TestSource* y = Feed(t, get, 2, kInt);
    TestSink* out = Drain(t, get, 0, kConnectorTypeColour);
    // In this format colours are stored multiplied by alpha: red 0xFF at alpha 0x80 is kept as
    // 0x80 and has to be divided out again on reading to give 0xFF.
    Gdiplus::Bitmap image(3, 2, Gdiplus::PixelFormat32bppPARGB);
    image.SetPixel(1, 1, Gdiplus::Color(0x80FF0000u));
    image.SetPixel(0, 0, Gdiplus::Color(0xFF102030u));
    bitmap->bitmap = &image;
    // The image is 3 by 2, so x = 3 and y = 2 are the first positions outside. Inside and outside
    // alternate at the start, so a colour left over from the case before would be noticed.
    const struct
    {
        int x, y;
        uint32_t colour;
    } cases[] = {{1, 1, 0x80FF0000u},
                 {-1, 0, 0xFF000000u},
                 {0, 0, 0xFF102030u},
                 {3, 0, 0xFF000000u},
                 {0, 2, 0xFF000000u}};
    for (const auto& k : cases)
    {
        x->i = k.x;
        y->i = k.y;
        get->L2R_TriggerId(get->NewStamp(), 3);
        EXPECT_EQ(get->R2L_GetColor(0, 0)->argb, k.colour) << k.x << "," << k.y;
    }
    // Reads outside the image fire too, one for each of the five cases; only a missing bitmap,
    // tried next, holds the trigger back.
    EXPECT_EQ(out->triggers, 5);
    bitmap->bitmap = nullptr;
    get->L2R_TriggerId(get->NewStamp(), 3);
    EXPECT_EQ(out->triggers, 5);
}

// An entry keeps two bitmaps: m_pBitmap, which is drawn and can be written to, and m_pSource,
// which must keep the pixels as loaded.
TEST(Pixels, AWriteChangesTheSharedDrawingCopyButNotTheSavedSource)
{
    Images images;
    BitmapFileRig rig;
    CInstBitmapFile* file = rig.Load(images.png1);
    auto* set = Make(rig.t, 376);
    Link(rig.t, file, 0, set, 0);
    TestSource* x = Feed(rig.t, set, 1, kInt);
    Feed(rig.t, set, 2, kInt);
    x->i = 1;
    set->L2R_TriggerId(set->NewStamp(), 4); // colour unlinked: nothing is written
    Gdiplus::Color c;
    file->m_pEntry->m_pBitmap->GetPixel(1, 0, &c);
    // The colour of this pixel as loaded. The same value is expected of m_pSource after the write.
    EXPECT_EQ(c.GetValue(), 0xFF290015u);
    auto* colour = Place(rig.t.root, new ColourSource(rig.t.root));
    Link(rig.t, colour, 0, set, 3);
    colour->colour.argb = 0xFF00FF00u;
    set->L2R_TriggerId(set->NewStamp(), 4);
    file->m_pEntry->m_pBitmap->GetPixel(1, 0, &c);
    EXPECT_EQ(c.GetValue(), 0xFF00FF00u);
    file->m_pEntry->m_pSource->GetPixel(1, 0, &c);
    EXPECT_EQ(c.GetValue(), 0xFF290015u);
    // The image is 4 wide, so 3 is the last column and 4 the first one outside.
    x->i = 4; // outside: nothing
    set->L2R_TriggerId(set->NewStamp(), 4);
}
