// A primitive built on a module resource: the dezipper's inside (4005) gives it two inputs and
// one output from its boundary components, laid out like a primitive's connectors; its own
// position stays; a missing resource leaves an empty module.
#include "tests/support/ModelTestComponents.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CPrimitiveSymbol.h"
#include "schematic/CInstCustomPrimitive.h"

#include <gtest/gtest.h>

#include <memory>

using namespace modeltest;

TEST(CustomPrimitive, ConnectorsComeFromTheResourceInPrimitiveRows)
{
    TestEngine t;
    auto primitive = std::make_unique<CInstCustomPrimitive>(534, &t.engine, t.root, 17, 23, 4005);
    EXPECT_EQ(primitive->m_x, 17);
    EXPECT_EQ(primitive->m_y, 23);
    ASSERT_EQ(primitive->GetInputCount(), 2);
    ASSERT_EQ(primitive->GetOutputCount(), 1);
    const int width = primitive->m_pSymbol ? static_cast<int>(primitive->m_pSymbol->GetBox().Width)
                                           : primitive->GetGridWidth();
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(primitive->m_inputs[static_cast<size_t>(i)]->m_offsetX, 0);
        EXPECT_EQ(primitive->m_inputs[static_cast<size_t>(i)]->m_offsetY, 3 + 2 * i);
    }
    EXPECT_EQ(primitive->m_outputs[0]->m_offsetX, width - 2);
    EXPECT_EQ(primitive->m_outputs[0]->m_offsetY, 3);
}

TEST(CustomPrimitive, AMissingResourceLeavesAnEmptyModule)
{
    TestEngine t;
    auto primitive = std::make_unique<CInstCustomPrimitive>(534, &t.engine, t.root, 1, 2, 4006);
    EXPECT_EQ(primitive->m_pContents->GetComponentCount(), 0);
    EXPECT_EQ(primitive->GetInputCount(), 0);
    EXPECT_EQ(primitive->m_x, 1);
}
