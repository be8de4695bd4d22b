// Helpers of the Ruby tests: start the host and wait until it is ready, and run a piece of
// test code on the interpreter thread through an ordinary post.
#pragma once

#include "engine/CTimedEventBase.h"
#include "ruby/RubyHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace RubyTest
{
inline RubyHost* StartHost()
{
    RubyHost* host = GetRubyHost();
    host->StartRubyThread();
    EXPECT_TRUE(host->WaitUntilReady(20000));
    return host;
}

// A run that calls a function on the interpreter thread.
class LambdaEvent : public CTimedEventBase
{
  public:
    explicit LambdaEvent(std::function<void()> body, CInst* target = nullptr)
        : CTimedEventBase(22), m_body(std::move(body))
    {
        m_pTargetComponent = target;
    }
    void Run() override { m_body(); }
    std::function<void()> m_body;
};

// Posts the body and waits for it; true when it ran. Keep the body free of Ruby calls that
// raise outside protection.
inline bool OnRuby(std::function<void()> body)
{
    return GetRubyHost()->PostRubyEvent(new LambdaEvent(std::move(body)));
}
} // namespace RubyTest
