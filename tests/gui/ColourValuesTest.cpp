// The colour conversions (channels and HSV) and the colour matrix: HSV against Python's
// colorsys and a numpy float32 transcription, the matrix text against a Python re
// transcription of its grammar, the shared parse scratch (stale entries after a failed parse
// stay, parses on several threads never mix), the element setter, and a parsed matrix
// recolouring a bitmap against numpy px @ M.
#include "components/gui/CInstColourMatrix.h"
#include "components/gui/CInstColourMatrixSet.h"
#include "components/gui/CInstColourToHSV.h"
#include "components/gui/CInstColourToInt.h"
#include "components/gui/CInstHSVToColour.h"
#include "components/gui/CInstIntToColour.h"
#include "engine/CInstInput.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "tests/gui/GuiValueRig.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

using namespace guivaluerig;

namespace
{
constexpr int kColour = kConnectorTypeColour;
constexpr int kColourMatrix = kConnectorTypeColourMatrix;

// Reads one hex word of a script's output, such as "FF0012FF". std::stoul throws when no digits
// are found, so a malformed line fails the test instead of reading as 0.
uint32_t Hex(const std::string& s)
{
    return static_cast<uint32_t>(std::stoul(s, nullptr, 16));
}

// Turns two hex digits into one byte: "312C" becomes "1,". A single "-" stands for the empty text,
// because reading words with >> could not deliver an empty one. An odd last digit is dropped.
std::string Unhex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

const std::vector<std::string>& HsvLines()
{
    // The static runs the script once per process, at the first call. Two tests share the lines,
    // and each picks its own kind by the first word.
    static const std::vector<std::string> lines =
        pythonoracle::Lines(pythonoracle::Run("gui/hsv.py", {}));
    return lines;
}
} // namespace

// ---- channels ----

TEST(ColourChannels, IntegersKeepTheirLowByteAndSplitBack)
{
    TestEngine t;
    auto* make = Make<CInstIntToColour>(t, 64);
    auto* split = Make<CInstColourToInt>(t, 223);
    ASSERT_TRUE(make && split);
    // Only the low byte counts: -1 gives FF, 256 gives 00, 0x12 stays and 0x1FF gives FF, which
    // makes FF0012FF.
    const int channels[4] = {-1, 256, 0x12, 0x1FF}; // alpha, red, green, blue
    for (int i = 0; i < 4; ++i)
        Source(t, kInt, make, i)->i = channels[i];
    Wire(t.root, make, 0, split, 0);
    ColourValue* colour = Sink(t, make, 0, kColour)->m_inputs[0]->R2L_GetColor(1);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->argb, 0xFF0012FFu);
    const int expected[4] = {0xFF, 0x00, 0x12, 0xFF};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(split->R2L_GetInt(2, i), expected[i]) << i;
    // The outputs are 0 to 3; the number after them answers 0.
    EXPECT_EQ(split->R2L_GetInt(2, 4), 0);
}

TEST(ColourChannels, AnUnlinkedColourGivesZeroOnEveryOutput)
{
    TestEngine t;
    auto* split = Make<CInstColourToInt>(t, 223);
    auto* hsv = Make<CInstColourToHSV>(t, 1002);
    ASSERT_TRUE(split && hsv);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(split->R2L_GetInt(1, i), 0);
        EXPECT_EQ(hsv->R2L_GetInt(1, i), 0);
    }
    // A missing colour gives an empty text and not "0,0,0", which is the text for black.
    EXPECT_EQ(hsv->R2L_GetString(1, 0), "");
    Colour(t, hsv, 0, 0)->present = false; // a link that answers no colour
    EXPECT_EQ(hsv->R2L_GetString(2, 0), "");
}

TEST(ColourChannels, SplittersFireTheirFourOutputsInOrderWithTheStamp)
{
    for (int typeId : {223, 1002})
    {
        TestEngine t;
        // Created by number through the base class, since the loop runs the same checks on two
        // different component classes.
        CInst* c = CreateComponentById(typeId, &t.engine, t.root, 0, 0);
        ASSERT_NE(c, nullptr);
        Place(t.root, c);
        std::vector<TestSink*> sinks;
        // Output 0 of type 1002 is the text; the other outputs tested here are integers, and the
        // sink's type has to match.
        for (int i = 0; i < 4; ++i)
            sinks.push_back(Sink(t, c, i, i == 0 && typeId == 1002 ? kString : kInt));
        c->L2R_TriggerId(41, 0);
        c->L2R_TriggerId(41, 0); // repeated stamps pass too
        for (TestSink* s : sinks)
            EXPECT_EQ(s->stamps, (std::vector<uint32_t>{41, 41}));
    }
}

// ---- HSV ----

TEST(ColourToHsv, MatchesTheDoubleStepsAndColorsysWithHalfUpRoundingAndItsTies)
{
    TestEngine t;
    auto* hsv = Make<CInstColourToHSV>(t, 1002);
    ASSERT_NE(hsv, nullptr);
    ColourSource* src = Colour(t, hsv, 0, 0);
    // Counts the compared lines. Without the check after the loop, a script that printed nothing
    // would let the test pass.
    int checked = 0;
    for (const std::string& line : HsvLines())
    {
        std::istringstream in(line);
        std::string kind, argb;
        int h, s, v, colorsysHue;
        in >> kind;
        if (kind != "rgb")
            continue;
        in >> argb >> h >> s >> v >> colorsysHue;
        // The script checked that colorsys differs only at exact half degrees.
        ASSERT_LE(std::abs(colorsysHue - h), 1) << line;
        // Alpha is ignored.
        src->colour.argb = Hex(argb) & 0x7FFFFFFFu;
        // Output 0 joins the numbers that outputs 1 to 3 give one by one, so both forms are
        // checked against the same line.
        CString text;
        text.Format("%d,%d,%d", h, s, v);
        ASSERT_EQ(hsv->R2L_GetString(1, 0), text) << argb;
        ASSERT_EQ(hsv->R2L_GetInt(1, 1), h);
        ASSERT_EQ(hsv->R2L_GetInt(1, 2), s);
        ASSERT_EQ(hsv->R2L_GetInt(1, 3), v);
        ++checked;
    }
    EXPECT_GT(checked, 20000);
    // FF0001 has a hue of about 359.76, which rounds up to 360 and is not turned back to 0, while
    // pure red gives 0. Code that reads the hue must accept both ends. Greys have no hue or
    // saturation and give 0 for both.
    struct
    {
        uint32_t argb;
        const char* text;
    } const cases[] = {{0xFFFF0001, "360,255,255"}, {0xFFFF0000, "0,255,255"},
                       {0xFF00FF00, "120,255,255"}, {0xFF0000FF, "240,255,255"},
                       {0xFFFFFFFF, "0,0,255"},     {0xFF000000, "0,0,0"},
                       {0xFF808080, "0,0,128"},     {0xFFFFFF00, "60,255,255"},
                       {0xFF00FFFF, "180,255,255"}, {0xFFFF00FF, "300,255,255"}};
    for (const auto& c : cases)
    {
        src->colour.argb = c.argb;
        EXPECT_EQ(hsv->R2L_GetString(1, 0), c.text) << std::hex << c.argb;
    }
}

TEST(HsvToColour, MatchesTheFloatTranscriptionExactlyAndColorsysWithinTheTruncation)
{
    TestEngine t;
    auto* make = Make<CInstHSVToColour>(t, 1003);
    ASSERT_NE(make, nullptr);
    TestSource* ints[3];
    // Inputs 1 to 3 take hue, saturation and value. The text at input 0 stays unlinked, so the
    // integers decide.
    for (int i = 0; i < 3; ++i)
        ints[i] = Source(t, kInt, make, i + 1);
    TestSink* sink = Sink(t, make, 0, kColour);
    int checked = 0;
    for (const std::string& line : HsvLines())
    {
        std::istringstream in(line);
        std::string kind, argb;
        int h, s, v, r, g, b;
        in >> kind;
        if (kind != "hsv")
            continue;
        in >> h >> s >> v >> argb >> r >> g >> b;
        ints[0]->i = h;
        ints[1]->i = s;
        ints[2]->i = v;
        const uint32_t got = sink->m_inputs[0]->R2L_GetColor(sink->Stamp())->argb;
        // The float32 transcription must match bit for bit, so changing the order or the precision
        // of the float steps can fail here even when the colour looks the same.
        ASSERT_EQ(got, Hex(argb)) << h << "," << s << "," << v;
        // A negative red marks a line without a colorsys answer; such a line has only the exact
        // comparison above.
        if (r >= 0)
        {
            EXPECT_LE(std::abs(int(got >> 16 & 0xFF) - r), 1) << line;
            EXPECT_LE(std::abs(int(got >> 8 & 0xFF) - g), 1) << line;
            EXPECT_LE(std::abs(int(got & 0xFF) - b), 1) << line;
        }
        ++checked;
    }
    EXPECT_GT(checked, 5000);
}

TEST(HsvToColour, TakesTheTextWhenItHasThreePartsElseTheIntegers)
{
    TestEngine t;
    auto* make = Make<CInstHSVToColour>(t, 1003);
    ASSERT_NE(make, nullptr);
    TestSource* text = Source(t, kString, make, 0);
    // The integers mean green, so a result of FF00FF00 shows that the text was passed over.
    const int ints[3] = {120, 255, 255};
    for (int i = 0; i < 3; ++i)
        Source(t, kInt, make, i + 1)->i = ints[i];
    // Two, four or no parts fall back to the integers. Three parts are used even when they are not
    // numbers: "a,b,c" reads as 0,0,0 and gives black. Hues turn by whole circles, so -120 and 600
    // both mean 240, blue.
    struct
    {
        const char* text;
        uint32_t argb;
    } const cases[] = {{"240,255,255", 0xFF0000FF},  {" 240 , 255 ,255 ", 0xFF0000FF},
                       {"240,255", 0xFF00FF00},      {"", 0xFF00FF00},
                       {"a,b,c", 0xFF000000},        {"0,0,255", 0xFFFFFFFF},
                       {"-120,255,255", 0xFF0000FF}, {"600,255,255", 0xFF0000FF},
                       {"1,2,3,4", 0xFF00FF00}};
    for (const auto& c : cases)
    {
        text->s = c.text;
        EXPECT_EQ(make->R2L_GetColor(7, 0)->argb, c.argb) << c.text;
    }
}

TEST(HsvToColour, AnExtremeHueTurnsAtOnceAndOutOfRangeChannelsKeepTheirLowByte)
{
    // Turning by whole turns is exact in integers: the largest hues need no long loop.
    EXPECT_EQ(HsvToColour(INT32_MIN, 255, 255),
              HsvToColour(((INT32_MIN % 360) + 360) % 360, 255, 255));
    // 2147483647 % 360 is 127. For the smallest hue above, the remainder is -128, because C++
    // keeps the sign of the dividend; adding 360 makes it 232.
    EXPECT_EQ(HsvToColour(INT32_MAX, 255, 255), HsvToColour(INT32_MAX % 360, 255, 255));
    EXPECT_EQ(HsvToColour(720, 255, 255), HsvToColour(360, 255, 255));
    EXPECT_EQ(HsvToColour(360, 255, 255), 0xFFFF0000u);
    EXPECT_EQ(HsvToColour(-360, 255, 255), 0xFFFF0000u);
    // Value 510 at saturation 0 is 510 on every channel: low byte 0xFE.
    EXPECT_EQ(HsvToColour(0, 0, 510), 0xFFFEFEFEu);
    // Beyond the 32-bit range a channel converts to the indefinite integer, low byte 0.
    EXPECT_EQ(HsvToColour(0, 0, INT32_MAX), 0xFF000000u);
}

// ---- colour matrix ----

namespace
{
// One matrix component with a text feed at input 0 and sinks on its matrix and valid outputs.
// Setting the text alone changes nothing; the trigger at input 1 parses it.
struct MatrixRig
{
    MatrixRig()
    {
        matrix = Make<CInstColourMatrix>(t, 373);
        text = Source(t, kString, matrix, 0);
        matrixSink = Sink(t, matrix, 0, kColourMatrix);
        validSink = Sink(t, matrix, 1, kBoolean);
    }
    void Parse(const std::string& s)
    {
        // The length is passed along so that a zero byte inside the text does not cut it short.
        text->s = CString(s.data(), static_cast<int>(s.size()));
        matrix->L2R_TriggerId(matrixSink->Stamp(), 1);
    }
    // Asks through the link, as a component further down would. The pointer is the producer's
    // matrix, so compare or copy it before the next parse.
    ColourMatrix* Pull()
    {
        return matrixSink->m_inputs[0]->R2L_GetColorMatrix(matrixSink->Stamp());
    }
    bool Valid() { return validSink->PullBoolean(); }

    TestEngine t;
    CInstColourMatrix* matrix = nullptr;
    TestSource* text = nullptr;
    TestSink* matrixSink = nullptr;
    TestSink* validSink = nullptr;
};

// The 5 by 5 matrix is written row by row, so the diagonal sits at entries 0, 6, 12, 18 and 24,
// the multiples of 6. Callers replace the first character to get a different entry 0.
std::string Identity()
{
    std::string s;
    for (int i = 0; i < 25; ++i)
        s += i % 6 == 0 ? "1," : "0,";
    return s;
}

// Compares floats by their bits, which tells 0 from -0 and lets equal NaNs match; == would do
// neither.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
} // namespace

TEST(ColourMatrixText, MatchesTheReTranscriptionOfTheGrammarWithStaleEntriesAfterAFailure)
{
    MatrixRig r;
    ASSERT_NE(r.matrix, nullptr);
    int checked = 0;
    for (const std::string& line :
         pythonoracle::Lines(pythonoracle::Run("gui/matrix_grammar.py", {})))
    {
        std::istringstream in(line);
        std::string hex;
        int valid, count;
        in >> hex >> valid >> count;
        // Must be taken before the parse. The scratch is shared by the components, and entries
        // that this parse does not reach keep what it held before.
        const std::array<float, 25> before = CInstColourMatrix::ScratchSnapshot();
        r.Parse(Unhex(hex));
        ASSERT_EQ(r.Valid(), valid == 1) << line;
        const ColourMatrix* m = r.Pull();
        ASSERT_NE(m, nullptr);
        for (int k = 0; k < 25; ++k)
        {
            // The line carries one hex word for each entry reached. With a count of 3, entries 0
            // to 2 come from the line and 3 to 24 must equal the snapshot.
            if (k < count)
            {
                std::string bits;
                in >> bits;
                EXPECT_EQ(Bits(m->m[k]), Hex(bits)) << line << " entry " << k;
            }
            else // not reached by this parse: the previous parse's number, pinned
                EXPECT_EQ(Bits(m->m[k]), Bits(before[static_cast<size_t>(k)])) << line << " " << k;
        }
        ++checked;
    }
    EXPECT_GT(checked, 300);
}

TEST(ColourMatrixText, ANewComponentHoldsTheIdentityUntilItsFirstParseAndAfterLoadParses)
{
    MatrixRig r;
    const ColourMatrix identity;
    EXPECT_EQ(std::memcmp(r.Pull()->m, identity.m, sizeof identity.m), 0);
    // The starting identity does not count as parsed: the valid output stays false until a text
    // has been read.
    EXPECT_FALSE(r.Valid());
    r.text->s = "2,0,0,0,0, 0,1,0,0,0, 0,0,1,0,0, 0,0,0,1,0, 0,0,0,0,1";
    r.matrix->L2R_TriggerId(5, 0); // input 0 parses nothing
    EXPECT_FALSE(r.Valid());
    // Parses the linked text without any trigger, so a loaded schematic has its matrix at once.
    r.matrix->ReLinkStreamInputs(); // the step after a load
    EXPECT_TRUE(r.Valid());
    EXPECT_EQ(r.Pull()->m[0], 2.0f);
}

namespace
{
// Pulls the matrix while the parse's trigger travels: the previous matrix is still there.
class MatrixWatcher : public CInst
{
  public:
    explicit MatrixWatcher(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        // The order sets the input numbers that the test wires: 0 receives the trigger, 1 is asked
        // for the matrix.
        AppendInput(kBoolean, 0, 3);
        AppendInput(kColourMatrix, 0, 5);
    }
    // Runs inside the matrix component's own trigger call, so it sees the state at the moment
    // output 1 fires. Entry 0 is enough, as the texts differ only there.
    void L2R_TriggerId(uint32_t stamp, int) override
    {
        if (const ColourMatrix* m = m_inputs[1]->R2L_GetColorMatrix(stamp))
            seen.push_back(m->m[0]);
    }
    std::vector<float> seen;
};
} // namespace

TEST(ColourMatrixText, OutputOneFiresBeforeTheNewMatrixIsTakenAndOutputZeroDoesNotFire)
{
    MatrixRig r;
    auto* watcher = Place(r.t.root, new MatrixWatcher(r.t.root));
    Wire(r.t.root, r.matrix, 1, watcher, 0);
    Wire(r.t.root, r.matrix, 0, watcher, 1);
    std::string three = "3" + Identity().substr(1);
    r.Parse(three);
    r.Parse("4" + Identity().substr(1));
    // The first parse shows the starting identity, the second shows the 3 of the first. A receiver
    // that pulls during this trigger is therefore one parse behind; the 4 is there once the call
    // has returned.
    EXPECT_EQ(watcher->seen, (std::vector<float>{1.0f, 3.0f}));
    EXPECT_EQ(r.Pull()->m[0], 4.0f);
    EXPECT_EQ(r.matrixSink->triggers, 0);
    EXPECT_EQ(r.validSink->triggers, 2);
}

TEST(ColourMatrixText, ParsesOnSeveralThreadsNeverMixTheirNumbers)
{
    // Two components parse different full texts at the same time; each must end with its own
    // numbers only. Without the scratch's lock the numbers of the two would interleave.
    MatrixRig a, b;
    std::string ones, twos;
    for (int i = 0; i < 25; ++i)
    {
        // All 25 numbers are given so that no entry is left over from the other component's parse.
        // A shorter text would pick those up by the stale entry rule and look like mixing.
        ones += "1,";
        twos += "2,";
    }
    a.text->s = ones.c_str();
    b.text->s = twos.c_str();
    // Atomic because both threads may set it. They only ever set it to true, so the order does not
    // matter.
    std::atomic<bool> mixed{false};
    auto run = [&mixed](MatrixRig& r, float expected)
    {
        for (int n = 0; n < 2000; ++n)
        {
            r.matrix->L2R_TriggerId(static_cast<uint32_t>(n + 10), 1);
            // Each thread reads only its own component, so a foreign number can only have come in
            // through the shared scratch.
            const ColourMatrix* m = r.matrix->R2L_GetColorMatrix(1, 0);
            for (float v : m->m)
                if (v != expected)
                    mixed = true;
        }
    };
    std::thread other([&] { run(b, 2.0f); });
    run(a, 1.0f);
    // Join before the result is read and before the rigs go out of scope; destroying a std::thread
    // that is still joinable ends the program.
    other.join();
    EXPECT_FALSE(mixed);
}

TEST(ColourMatrixSet, WritesOneElementIntoTheIncomingMatrixWithinBounds)
{
    MatrixRig r;
    r.Parse(Identity());
    auto* set = Make<CInstColourMatrixSet>(r.t, 374);
    ASSERT_NE(set, nullptr);
    Wire(r.t.root, r.matrix, 0, set, 0);
    TestSource* row = Source(r.t, kInt, set, 1);
    TestSource* column = Source(r.t, kInt, set, 2);
    TestSource* value = Source(r.t, kFloat, set, 3);
    TestSink* out = Sink(r.t, set, 0, kColourMatrix);
    auto pull = [&] { return out->m_inputs[0]->R2L_GetColorMatrix(out->Stamp()); };
    const ColourMatrix identity;
    // The entry is row * 5 + column: 3, 3 gives 18 and 4, 4 gives 24. Row 5 would give 25 and
    // column -1 would give -1, both outside the matrix, so nothing may be written.
    struct
    {
        int row, column;
        float value;
        int entry; // -1: unchanged
    } const cases[] = {
        {3, 3, 0.5f, 18}, {5, 0, 9, -1}, {0, -1, 9, -1}, {4, 4, 7, 24}, {0, 0, -2, 0}};
    for (const auto& c : cases)
    {
        row->i = c.row;
        column->i = c.column;
        value->f = c.value;
        // Starts from the identity in each case: an element set by an earlier case must not still
        // be there at the next pull.
        ColourMatrix expected = identity;
        if (c.entry >= 0)
            expected.m[c.entry] = c.value;
        ColourMatrix* m = pull();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(std::memcmp(m->m, expected.m, sizeof expected.m), 0) << c.row << "," << c.column;
    }
    // The producer hands out its parsed matrix again at its next pull.
    EXPECT_EQ(std::memcmp(r.Pull()->m, identity.m, sizeof identity.m), 0);
    // Triggers are not passed on; no matrix upstream gives none.
    set->L2R_TriggerId(3, 0);
    EXPECT_EQ(out->triggers, 0);
    auto* lone = Make<CInstColourMatrixSet>(r.t, 374);
    EXPECT_EQ(lone->R2L_GetColorMatrix(1, 0), nullptr);
}

TEST(ColourMatrixPicture, AParsedMatrixRecoloursPixelsAsNumpyPxAtM)
{
    const std::vector<std::string> lines =
        pythonoracle::Lines(pythonoracle::Run("gui/colour_matrix.py", {}));
    ASSERT_GT(lines.size(), 2u);
    MatrixRig r;
    r.Parse(Unhex(lines[0]));
    ASSERT_TRUE(r.Valid());
    const ColourMatrix* m = r.Pull();
    Gdiplus::ColorMatrix gm;
    // Both types hold 25 floats in the same row order, so the numbers can be copied as one block.
    std::memcpy(gm.m, m->m, sizeof gm.m);
    Gdiplus::ImageAttributes attributes;
    attributes.SetColorMatrix(&gm);

    const int n = static_cast<int>(lines.size()) - 1;
    // One pixel per line, drawn below at its own size, so that scaling cannot blend neighbours and
    // each result belongs to one line.
    Gdiplus::Bitmap source(n, 1, Gdiplus::PixelFormat32bppARGB);
    for (int i = 0; i < n; ++i)
        source.SetPixel(i, 0, Gdiplus::Color(Hex(lines[static_cast<size_t>(i) + 1].substr(0, 8))));
    Gdiplus::Bitmap target(n, 1, Gdiplus::PixelFormat32bppARGB);
    {
        // The inner block ends the Graphics before the target's pixels are read.
        Gdiplus::Graphics g(&target);
        g.DrawImage(&source, Gdiplus::RectF(0, 0, float(n), 1), 0, 0, float(n), 1,
                    Gdiplus::UnitPixel, &attributes);
    }
    for (int i = 0; i < n; ++i)
    {
        // A line holds eight hex digits of source colour, one separator and eight digits of the
        // expected colour, hence position 9.
        const uint32_t expected = Hex(lines[static_cast<size_t>(i) + 1].substr(9, 8));
        Gdiplus::Color got;
        target.GetPixel(i, 0, &got);
        // Alpha, red, green and blue are compared one by one with a tolerance of 1 for rounding;
        // comparing whole values would let an error in a low channel hide in a high one.
        for (int shift : {24, 16, 8, 0})
            EXPECT_LE(std::abs(int(got.GetValue() >> shift & 0xFF) - int(expected >> shift & 0xFF)),
                      1)
                << lines[static_cast<size_t>(i) + 1] << " got " << std::hex << got.GetValue();
    }
}
