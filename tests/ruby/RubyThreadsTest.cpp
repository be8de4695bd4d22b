// Posts from every kind of thread at once: the window side fires a script's input, the audio
// side runs blocks whose deliveries post the setting of @outs, the scheduler's timer thread
// delivers the triggers that scripts queue, and a reader pulls an output's text. Runs are one at
// a time, each thread's values arrive in its order, and every value is handed over once.
#include "components/ruby/CInstRubyEdit.h"
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "engine/TimedEventScheduler.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyFrame.h"
#include "schematic/CInstCustom.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace modeltest;

namespace
{
// Records the Integers that Value events carry (decoded without the interpreter).
class NumberSink : public CInst
{
  public:
    explicit NumberSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeValue, 0, 3);
    }
    void T_Event(CTimedEventBase* event, int16_t) override
    {
        long n = -1;
        if (auto* v = dynamic_cast<CTimedEventValue*>(event))
            RubyFixnumValue(v->m_value, &n);
        std::lock_guard lock(m_mutex);
        numbers.push_back(n);
    }
    std::vector<long> Numbers()
    {
        std::lock_guard lock(m_mutex);
        return numbers;
    }

  private:
    std::mutex m_mutex;
    std::vector<long> numbers;
};
} // namespace

TEST(RubyThreads, PostsFromEveryThreadRunOneAtATimeAndHandOverEachValueOnce)
{
    RubyTest::StartHost();
    CSynth engine; // with the scheduler's timer thread
    CSynthRooms::Devices(engine).m_sampleRate = 44100.0;
    CInstCustom* root = engine.GetRootModule();
    CInstRubyEdit* ruby;
    TestSource* source;
    NumberSink* sink;
    TestSink* text;
    {
        EngineLock lock;
        ruby = Place(root, new CInstRubyEdit(1110, &engine, root, 0, 0));
        ruby->SetInputType(0, kConnectorTypeInt);
        ruby->SetOutputType(0, kConnectorTypeValue);
        ruby->AppendOutput(kConnectorTypeString, 20, 3);
        source = Place(root, new TestSource(root, kConnectorTypeInt));
        sink = Place(root, new NumberSink(root));
        text = Place(root, new TestSink(root, kConnectorTypeString));
        Wire(root, source, 0, ruby, 0);
        Wire(root, ruby, 0, sink, 0);
        Wire(root, ruby, 1, text, 0);
        // Each trigger sends its number now (through a kept value event, delivered by the audio
        // side) and, outside the trigger, a text of an Array that the reader pulls.
        ruby->SetCode("def init\n @busy = false\nend\n"
                      "def event(c, v, t)\n"
                      " raise 'two runs at once' if @busy\n"
                      " @busy = true\n"
                      " output 0, v\n"
                      " scheduleMethod 'later', v, time\n"
                      " @busy = false\n"
                      "end\n"
                      "def later(v)\n output 1, [v, v]\nend");
        ASSERT_TRUE(ruby->PostRunCode(true, true));
        ASSERT_STREQ(ruby->GetErrorText().GetString(), "");
    }
    constexpr int kPosts = 400;
    std::atomic<bool> done{false};
    std::thread window(
        [&]
        {
            for (int i = 1; i <= kPosts; ++i)
            {
                EngineLock lock;
                source->i = i;
                source->Fire();
            }
        });
    std::thread audio(
        [&]
        {
            while (!done)
            {
                {
                    EngineLock lock;
                    engine.GetScheduler()->RunBlock(32, nullptr, 0, false, true);
                }
                std::this_thread::yield();
            }
        });
    std::atomic<int> badTexts{0};
    std::thread reader(
        [&]
        {
            while (!done)
            {
                EngineLock lock;
                const std::string got = text->PullString().GetString();
                if (!got.empty() && (got.front() != '[' || got.back() != ']'))
                    ++badTexts;
            }
        });
    window.join();
    // Let the audio side deliver what is left, then stop it.
    for (int i = 0; i < 4000 && sink->Numbers().size() < kPosts; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done = true;
    audio.join();
    reader.join();
    {
        EngineLock lock;
        engine.GetScheduler()->RunBlock(64, nullptr, 0, false, true);
        engine.GetScheduler()->DeliverDueTriggers();
    }
    std::vector<long> expected;
    for (int i = 1; i <= kPosts; ++i)
        expected.push_back(i);
    EXPECT_EQ(sink->Numbers(), expected);
    EXPECT_EQ(badTexts, 0);
    EXPECT_STREQ(ruby->GetErrorText().GetString(), "");
    EXPECT_FALSE(ruby->IsInterpreterOff());
    EngineLock lock;
    EXPECT_EQ(text->PullString(), CString("[400, 400]"));
    engine.GetScheduler()->Stop();
}
