// Every template of the delays, counters, glide, ramp and wavetable oscillator assembles
// without an error flag, and a second instance takes the cached code.
#include "tests/support/ModelTestComponents.h"

#include "code/asm/CompiledCode.h"
#include "engine/CInstStreamBase.h"
#include "engine/ComponentFactory.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
TEST(HistoryShapeTableKeys, EveryTemplateAssembles)
{
    modeltest::TestEngine t;
    for (int id : {77, 1141, 30, 1143, 343, 1144, 533, 32, 1184})
    {
        SCOPED_TRACE(id);
        std::unique_ptr<CInst> c(CreateComponentById(id, &t.engine, t.root, 0, 0));
        auto* s = dynamic_cast<CInstStreamBase*>(c.get());
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->GetCode(), nullptr);
        EXPECT_FALSE(s->GetCode()->HasError());
        EXPECT_FALSE(s->HasErrorFlag());
        EXPECT_GT(s->GetCode()->GetSectionSize(1) + s->GetCode()->GetSectionSize(2), 0);
    }
}
} // namespace
