// String search and edit, array conversions, queues and stacks, the string array and its
// record: the documented examples as tables, and search and split against Python.
#include "components/strings/CInstStringArray.h"
#include "components/strings/CInstStringArrayConversions.h"
#include "components/strings/CInstStringEdit.h"
#include "components/strings/CInstStringQueue.h"
#include "components/strings/StringArrayRecord.h"
#include "tests/strings/StringsTestSupport.h"

#include <climits>

namespace
{
using namespace stringstest;
using namespace std::string_literals;
using Strings = std::vector<CString>;

TEST(StringEdit, FindAgreesWithPython)
{
    // The s suffix builds the literal with its full length, so the row with embedded zero bytes
    // keeps all five characters; a plain literal would end at the first zero.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"xABCx", "abc"},
        {"abab", "ab"},
        {"aab", "aa"},
        {"abc", "zz"},
        {"", "a"},
        {"aaa", "aa"},
        {"caf\xe9 CAF\xc9", "\xe9"},
        {"a\0b\0b"s, "\0b"s},
        {"Mississippi", "SSI"},
    };
    // Each case adds two arguments, text then pattern, and takes back one line of four positions,
    // in the order of the four flag pairs below.
    std::vector<std::string> args;
    for (const auto& [t, p] : cases)
    {
        args.push_back(ToHex(t));
        args.push_back(ToHex(p));
    }
    const auto lines = Oracle("find", args);
    // The loop indexes lines by case, so a short answer has to stop the test here.
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k)
    {
        const CString t(cases[k].first), p(cases[k].second);
        EXPECT_EQ(kestrune::FindString(t, p, true, false), std::stoi(lines[k][0])) << k;
        EXPECT_EQ(kestrune::FindString(t, p, true, true), std::stoi(lines[k][1])) << k;
        EXPECT_EQ(kestrune::FindString(t, p, false, false), std::stoi(lines[k][2])) << k;
        EXPECT_EQ(kestrune::FindString(t, p, false, true), std::stoi(lines[k][3])) << k;
    }
    // An empty pattern stays out of the table because Python finds it at 0, while FindString
    // answers -1.
    EXPECT_EQ(kestrune::FindString("abc", "", true, false), -1);
}

TEST(StringEdit, FindComponentDefaultsAndPassesEveryTrigger)
{
    TestEngine t;
    CInst* find = Make(t, 435);
    TestSource* text = Feed(t, find, 0, kString);
    TestSource* pattern = Feed(t, find, 1, kString);
    TestSource* exact = Feed(t, find, 2, kBoolean);
    TestSink* out = Drain(t, find, 0, kInt);
    text->s = "xABCx";
    pattern->s = "abc";
    // With input 2 false, case is ignored and "abc" is found at index 1 of "xABCx"; with it true,
    // the same pull finds nothing.
    EXPECT_EQ(out->PullInt(), 1);
    exact->b = true;
    EXPECT_EQ(out->PullInt(), -1);
    // Both triggers carry the same stamp on different inputs, and both must come out: a repeated
    // stamp is not filtered.
    find->L2R_TriggerId(77, 0);
    find->L2R_TriggerId(77, 1);
    EXPECT_EQ(out->stamps, (std::vector<uint32_t>{77, 77}));
}

TEST(StringEdit, ReplaceSubStrAndSplitTables)
{
    // The text keeps its length of six. "XYZ" at 4 has room for "XY" only, and a position of -1 or
    // 6 changes nothing.
    struct Replace
    {
        int position;
        const char* replacement;
        const char* result;
    } replaces[] = {{2, "XY", "abXYef"},  {4, "XYZ", "abcdXY"}, {6, "XY", "abcdef"},
                    {-1, "XY", "abcdef"}, {2, "", "abcdef"},    {0, "abcdefgh", "abcdef"}};
    for (const Replace& r : replaces)
        EXPECT_EQ(kestrune::OverwriteString("abcdef", r.position, r.replacement), r.result)
            << r.position;
    // The count is cut at the end of the text, so 4 and 10 give "ef". The INT_MAX rows matter
    // because start plus count, such as INT_MAX + 1, would overflow an int.
    struct Sub
    {
        int start, count;
        const char* result;
    } subs[] = {{2, 3, "cde"}, {4, 10, "ef"},          {6, 1, ""},      {2, -1, ""},
                {-1, 2, ""},   {0, INT_MAX, "abcdef"}, {INT_MAX, 1, ""}};
    for (const Sub& s : subs)
        EXPECT_EQ(kestrune::SubString("abcdef", s.start, s.count), s.result) << s.start;
    // The split point is clamped to 0 through 6, so -3 splits like 0 and 10 like 6, and the two
    // halves together give the whole text in each row.
    struct Split
    {
        int at;
        const char* left;
        const char* right;
    } splits[] = {{2, "ab", "cdef"},  {0, "", "abcdef"},       {-3, "", "abcdef"},
                  {10, "abcdef", ""}, {INT_MIN, "", "abcdef"}, {INT_MAX, "abcdef", ""}};
    for (const Split& s : splits)
    {
        EXPECT_EQ(kestrune::SplitLeft("abcdef", s.at), s.left) << s.at;
        EXPECT_EQ(kestrune::SplitRight("abcdef", s.at), s.right) << s.at;
    }

    TestEngine t;
    CInst* split = Make(t, 436);
    Feed(t, split, 0, kString)->s = "abcdef";
    Feed(t, split, 1, kInt)->i = 2;
    TestSink* left = Drain(t, split, 0, kString);
    TestSink* right = Drain(t, split, 1, kString);
    EXPECT_EQ(left->PullString(), "ab");
    EXPECT_EQ(right->PullString(), "cdef");
    // One trigger at the split position must reach both outputs with its stamp unchanged.
    split->L2R_TriggerId(5, 1);
    EXPECT_EQ(left->stamps, (std::vector<uint32_t>{5}));
    EXPECT_EQ(right->stamps, (std::vector<uint32_t>{5}));
    CInst* newline = Make(t, 249);
    EXPECT_EQ(Drain(t, newline, 0, kString)->PullString(), "\r\n");
}

TEST(StringArray, EditsFollowTheExamples)
{
    TestEngine t;
    auto* a = Make<CInstStringArray>(t, 338);
    TestSource* value = Feed(t, a, 0, kString);
    TestSource* index = Feed(t, a, 1, kInt);
    TestSink* out0 = Drain(t, a, 0, kStringArray);
    TestSink* out1 = Drain(t, a, 1, kTrigger);
    TestSink* out2 = Drain(t, a, 2, kInt);
    auto counts = [&] { return std::vector<int>{out0->triggers, out1->triggers, out2->triggers}; };
    auto reset = [&] { out0->triggers = out1->triggers = out2->triggers = 0; };

    // Input 2 sets one element. Index 3 in an empty array pads it with three empty strings, and
    // output 2, the element count, fires because the size went from 0 to 4.
    value->s = "v";
    index->i = 3;
    a->L2R_TriggerId(1, 2);
    EXPECT_EQ(a->m_strings, (Strings{"", "", "", "v"}));
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1}));
    reset();
    // Overwriting index 1 leaves the size at 4, so output 2 stays silent while the other two fire.
    index->i = 1;
    value->s = "w";
    a->L2R_TriggerId(2, 2);
    EXPECT_EQ(a->m_strings, (Strings{"", "w", "", "v"}));
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 0}));

    // Input 5 inserts. An index past the end pads first: 5 with two elements gives three empty
    // strings and then "v", six in all. A negative index, or one above kMaxStringArrayIndex,
    // leaves the array alone.
    struct Insert
    {
        int index;
        Strings result;
    } inserts[] = {{0, {"v", "a", "b"}},
                   {2, {"a", "b", "v"}},
                   {5, {"a", "b", "", "", "", "v"}},
                   {-1, {"a", "b"}},
                   {INT_MAX, {"a", "b"}},
                   {kestrune::kMaxStringArrayIndex + 1, {"a", "b"}}};
    value->s = "v";
    for (const Insert& c : inserts)
    {
        // Every row starts from the same two elements, since an insert changes the array in place.
        a->m_strings = {"a", "b"};
        index->i = c.index;
        a->L2R_TriggerId(3, 5);
        EXPECT_EQ(a->m_strings, c.result) << c.index;
    }
    // Set at the largest index ignores it rather than ask for 2^31 elements.
    index->i = INT_MAX;
    a->L2R_TriggerId(4, 2);
    EXPECT_EQ(a->m_strings.size(), 2u);

    // Input 6 removes one element. The array holds two here, so -1 and 2 lie just outside it on
    // either side, and a refused removal fires no output.
    reset();
    for (int bad : {-1, 2})
    {
        index->i = bad;
        a->L2R_TriggerId(5, 6);
    }
    EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0}));
    index->i = 0;
    a->L2R_TriggerId(6, 6);
    EXPECT_EQ(a->m_strings, (Strings{"b"}));
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1}));

    // Input 3 clears. The second clear finds the array empty and still fires outputs 0 and 2;
    // output 1 does not fire for a clear.
    reset();
    a->L2R_TriggerId(7, 3);
    a->L2R_TriggerId(8, 3);
    EXPECT_TRUE(a->m_strings.empty());
    EXPECT_EQ(counts(), (std::vector<int>{2, 0, 2}));

    // Linking an array to input 4 takes it over at once.
    Strings upstream{"x", "y"};
    TestSource* source = Place(t.root, new TestSource(t.root, kStringArray));
    // The source needs its array before the link is made, because the link itself makes the
    // component read it; no trigger follows before the checks.
    source->strings = &upstream;
    Link(t, source, 0, a, 4);
    EXPECT_EQ(a->m_strings, upstream);
    EXPECT_EQ(out2->PullInt(), 2);
    // Pulled as a string, output 0 gives the elements joined without a separator. Pulled as an int
    // it gives 0, as the count belongs to output 2.
    EXPECT_EQ(a->R2L_GetString(1, 0), "xy");
    EXPECT_EQ(a->R2L_GetInt(1, 0), 0);
}

TEST(StringArray, RecordRoundTripsAndRefusesCountsBeyondTheBytes)
{
    TestEngine t;
    auto* a = Make<CInstStringArray>(t, 338);
    a->m_strings = {"one", "", "caf\xe9"};
    const std::vector<uint8_t> bytes = PayloadOf(a);
    // The record is a four-byte count, low byte first, and then each string behind a length byte;
    // the empty string is just a zero.
    const std::vector<uint8_t> expected = {3, 0, 0, 0, 3, 'o', 'n', 'e', 0, 4, 'c', 'a', 'f', 0xe9};
    EXPECT_EQ(bytes, expected);
    auto* b = Make<CInstStringArray>(t, 338);
    EXPECT_EQ(LoadPayload(b, bytes, 70), 0u);
    EXPECT_EQ(b->m_strings, a->m_strings);
    // Version 69 has no record: all bytes stay unread, and the three strings from the load above
    // are dropped rather than kept.
    EXPECT_EQ(LoadPayload(b, bytes, 69), bytes.size());
    EXPECT_TRUE(b->m_strings.empty());
    // The count claims 0x7fffffff strings but only one follows, so the load must throw instead of
    // trusting the count. The next payload holds -1 as a signed count, which loads as an empty
    // array without an exception.
    const std::vector<uint8_t> huge = {0xff, 0xff, 0xff, 0x7f, 1, 'x'};
    EXPECT_THROW(LoadPayload(b, huge, 156), CArchiveException);
    const std::vector<uint8_t> negative = {0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(LoadPayload(b, negative, 156), 0u);
    EXPECT_TRUE(b->m_strings.empty());
}

// Python's struct packs the same payloads at the version gates: the string array record from
// version 70, the fetched string of the get-at from version 94, the queue at every version.
TEST(StringArray, PayloadsAgreeWithPythonStructAtTheVersionGates)
{
    const Strings items{"first", "", "caf\xe9", "x y"};
    std::vector<std::string> args;
    for (const CString& s : items)
        args.push_back(ToHex(s.Str()));
    // The first line is the whole array record, the second a single packed string for the get-at
    // component.
    const auto lines = Oracle("record", args);
    ASSERT_EQ(lines.size(), 2u);
    const std::string record = FromHex(lines[0][0]);
    const std::vector<uint8_t> recordBytes(record.begin(), record.end());
    TestEngine t;
    auto* a = Make<CInstStringArray>(t, 338);
    a->m_strings = items;
    EXPECT_EQ(PayloadOf(a), recordBytes);
    for (int16_t version : {70, 94, 156})
    {
        // A fresh component per version keeps strings from an earlier pass from hiding a load that
        // did nothing.
        auto* b = Make<CInstStringArray>(t, 338);
        EXPECT_EQ(LoadPayload(b, recordBytes, version), 0u) << version;
        EXPECT_EQ(b->m_strings, items) << version;
    }
    auto* queue = Make<CInstStringQueueBase>(t, 589);
    // Version 69 is included because the queue, unlike the array, reads its record there too. The
    // same queue is reused, so a load that appended instead of replacing would make the saved
    // bytes grow.
    for (int16_t version : {69, 70, 156})
    {
        EXPECT_EQ(LoadPayload(queue, recordBytes, version), 0u);
        EXPECT_EQ(PayloadOf(queue), recordBytes);
    }
    const std::string one = FromHex(lines[1][0]);
    auto* at = Make<CInstStringGetAt>(t, 273);
    at->m_value = items[0];
    EXPECT_EQ(PayloadOf(at), std::vector<uint8_t>(one.begin(), one.end()));
    // One version before the gate, the fetched string is not read: the whole payload is left over
    // and the value stays empty.
    auto* old = Make<CInstStringGetAt>(t, 273);
    EXPECT_EQ(LoadPayload(old, std::vector<uint8_t>(one.begin(), one.end()), 93), one.size());
    EXPECT_EQ(old->m_value, "");
}

TEST(StringArrayConversions, SplitAgreesWithPythonAndFollowsTheExamples)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" a,  b", ","}, {"a,,b", ","},    {"   ", ","},
        {",a,", ","},    {"x--y--", "--"}, {"\t1;2 ;\r\n3\n", ";"},
    };
    for (const auto& [text, separator] : cases)
    {
        const auto lines = Oracle("split", {ToHex(text), ToHex(separator)});
        ASSERT_EQ(lines.size(), 1u);
        std::vector<std::string> expected;
        // An empty oracle line still splits into one empty field. Here that stands for no pieces
        // at all, so it must not become an expected empty string.
        for (const std::string& h : lines[0])
            if (!(lines[0].size() == 1 && h.empty()))
                expected.push_back(FromHex(h));
        std::vector<std::string> got;
        for (const CString& s : kestrune::SplitIntoPieces(text.c_str(), separator.c_str(), 0))
            got.push_back(s.Str());
        EXPECT_EQ(got, expected) << text;
    }
    // With no separator the third argument is the piece length: 3 cuts "abcdefg" into 3, 3 and 1
    // characters. Zero or a negative length does not cut, and the text comes back as one piece,
    // blanks included, even when it is empty.
    EXPECT_EQ(kestrune::SplitIntoPieces("   ", "", 0), (Strings{"   "}));
    EXPECT_EQ(kestrune::SplitIntoPieces("", "", 0), (Strings{""}));
    EXPECT_EQ(kestrune::SplitIntoPieces("abcdefg", "", 3), (Strings{"abc", "def", "g"}));
    EXPECT_EQ(kestrune::SplitIntoPieces("abcdefg", "", 7), (Strings{"abcdefg"}));
    EXPECT_EQ(kestrune::SplitIntoPieces("abcdefg", "", 0), (Strings{"abcdefg"}));
    EXPECT_EQ(kestrune::SplitIntoPieces("abcdefg", "", INT_MIN), (Strings{"abcdefg"}));

    Strings abc{"a", "b", "c"};
    EXPECT_EQ(kestrune::JoinStringArray(&abc, ","), "a,b,c");
    EXPECT_EQ(kestrune::JoinStringArray(&abc, ""), "abc");
    EXPECT_EQ(kestrune::JoinStringArray(nullptr, ","), "");
    // "b" at 1 differs from "B" at 2 only by case. With both flags false the search stops at 1;
    // either flag alone is enough to move it on to 2.
    Strings sorted{"a", "b", "B"};
    EXPECT_EQ(kestrune::FindInStringArray(&sorted, "B", false, false), 1);
    EXPECT_EQ(kestrune::FindInStringArray(&sorted, "B", false, true), 2);
    EXPECT_EQ(kestrune::FindInStringArray(&sorted, "B", true, false), 2);
    EXPECT_EQ(kestrune::FindInStringArray(&sorted, "B", true, true), 2);
    EXPECT_EQ(kestrune::FindInStringArray(nullptr, "B", true, true), -1);
}

TEST(StringArrayConversions, ComponentsSplitFetchAndSave)
{
    TestEngine t;
    CInst* bytes = Make(t, 438);
    Feed(t, bytes, 0, kString)->s = "hello";
    TestSink* byteOut = Drain(t, bytes, 0, kStringArray);
    // The text is split into single characters, so "hello" gives five strings.
    EXPECT_EQ(bytes->R2L_GetStringArray(byteOut->Stamp(), 0)->size(), 5u);

    Strings four{"1", "2", "3", "4"};
    CInst* split = Make(t, 494);
    TestSource* array = Feed(t, split, 0, kStringArray);
    TestSource* n = Feed(t, split, 1, kInt);
    // The count is clamped to the array's size, so 9 takes all four and -2 takes none; first and
    // rest add up to four in each row.
    struct Case
    {
        int n;
        size_t first, rest;
    } cases[] = {{1, 1, 3}, {4, 4, 0}, {9, 4, 0}, {0, 0, 4}, {-2, 0, 4}, {INT_MIN, 0, 4}};
    for (const Case& c : cases)
    {
        array->strings = &four;
        n->i = c.n;
        EXPECT_EQ(split->R2L_GetStringArray(1, 0)->size(), c.first) << c.n;
        EXPECT_EQ(split->R2L_GetStringArray(1, 1)->size(), c.rest) << c.n;
    }
    // A null array comes out as null, not as an empty array.
    array->strings = nullptr;
    EXPECT_EQ(split->R2L_GetStringArray(1, 0), nullptr);

    Strings three{"a", "b", "c"};
    auto* at = Make<CInstStringGetAt>(t, 273);
    Feed(t, at, 0, kStringArray)->strings = &three;
    TestSource* index = Feed(t, at, 1, kInt);
    TestSink* value = Drain(t, at, 0, kString);
    index->i = 1;
    at->L2R_TriggerId(3, 2);
    EXPECT_EQ(value->PullString(), "b");
    EXPECT_EQ(value->triggers, 1);
    // A trigger on input 1 does not fetch, so the output keeps "b" although the index is now 5.
    // Only the trigger on input 2 reads again, and past the end it fetches an empty string.
    index->i = 5;
    at->L2R_TriggerId(4, 1);
    EXPECT_EQ(value->PullString(), "b");
    at->L2R_TriggerId(5, 2);
    EXPECT_EQ(value->PullString(), "");
    at->m_value = "kept";
    auto* again = Make<CInstStringGetAt>(t, 273);
    EXPECT_EQ(LoadPayload(again, PayloadOf(at), 94), 0u);
    EXPECT_EQ(again->m_value, "kept");
    // Before version 94 no value was saved, so the component marks itself to fetch one after the
    // load.
    EXPECT_EQ(LoadPayload(again, {}, 93), 0u);
    EXPECT_TRUE(again->m_fetchAfterLoad);
}

TEST(StringQueue, QueueAndStackFollowTheExamples)
{
    TestEngine t;
    auto* queue = Make<CInstStringQueueBase>(t, 589);
    auto* stack = Make<CInstStringQueueBase>(t, 590);
    for (CInstStringQueueBase* c : {queue, stack})
    {
        TestSource* in = Feed(t, c, 0, kString);
        for (const char* s : {"a", "b", "c"})
        {
            in->s = s;
            c->L2R_TriggerId(1, 1);
        }
    }
    // Input 1 pushes. The queue reads from its oldest string, and output 2 lists each component
    // from the next string to be popped: "a" first for the queue, "c" first for the stack.
    EXPECT_EQ(queue->R2L_GetString(1, 0), "a");
    EXPECT_EQ(queue->R2L_GetInt(1, 1), 3);
    EXPECT_EQ(*queue->R2L_GetStringArray(1, 2), (Strings{"a", "b", "c"}));
    EXPECT_EQ(*stack->R2L_GetStringArray(1, 2), (Strings{"c", "b", "a"}));
    EXPECT_EQ(queue->R2L_GetInt(1, 0), 0);
    EXPECT_EQ(queue->R2L_GetStringArray(1, 1), nullptr);
    // The stack saves from the bottom to the top and loads back with c on top.
    const std::vector<uint8_t> saved = PayloadOf(stack);
    EXPECT_EQ(saved, (std::vector<uint8_t>{3, 0, 0, 0, 1, 'a', 1, 'b', 1, 'c'}));
    auto* reloaded = Make<CInstStringQueueBase>(t, 590);
    LoadPayload(reloaded, saved, 156);
    EXPECT_EQ(reloaded->R2L_GetString(1, 0), "c");
    // Both components store in push order, so equal pushes save equal bytes although their array
    // outputs run in opposite directions.
    EXPECT_EQ(PayloadOf(queue), saved);

    // Input 2 pops: the queue loses "a", the stack loses "c".
    queue->L2R_TriggerId(2, 2);
    stack->L2R_TriggerId(2, 2);
    EXPECT_EQ(*queue->R2L_GetStringArray(1, 2), (Strings{"b", "c"}));
    EXPECT_EQ(*stack->R2L_GetStringArray(1, 2), (Strings{"b", "a"}));

    // The sink is linked only now, so it counts just the three triggers below: one for each clear
    // and none for the pop.
    TestSink* sink = Drain(t, queue, 1, kInt);
    queue->L2R_TriggerId(3, 3);
    queue->L2R_TriggerId(4, 2); // empty: a pop sends nothing
    queue->L2R_TriggerId(5, 3); // a clear of an empty queue still sends
    EXPECT_EQ(sink->triggers, 2);

    // Input 4 replaces the contents. The first element becomes the next to pop in both, so the
    // stack has to store the array reversed to keep "x" on top; the pop below confirms it by
    // leaving "y" and "z". A null array changes nothing.
    Strings xyz{"x", "y", "z"};
    for (CInstStringQueueBase* c : {queue, stack})
    {
        TestSource* set = Feed(t, c, 4, kStringArray);
        set->strings = &xyz;
        c->L2R_TriggerId(6, 4);
        EXPECT_EQ(c->R2L_GetString(1, 0), "x");
        EXPECT_EQ(*c->R2L_GetStringArray(1, 2), xyz);
        set->strings = nullptr;
        c->L2R_TriggerId(7, 4);
        EXPECT_EQ(*c->R2L_GetStringArray(1, 2), xyz);
    }
    stack->L2R_TriggerId(8, 2);
    EXPECT_EQ(*stack->R2L_GetStringArray(1, 2), (Strings{"y", "z"}));
    // A huge count with no strings behind it must throw here as well.
    const std::vector<uint8_t> huge = {0xff, 0xff, 0xff, 0x7f};
    EXPECT_THROW(LoadPayload(queue, huge, 156), CArchiveException);
}
} // namespace
