// A text measurer for tests: a text is 0.5 em wide per character and 1 em high, unless the
// test gives it a width in grid units (as measured at zoom 8, the way graphics objects
// measure). Every call is recorded.
#pragma once

#include "gui/ITextMeasurer.h"

#include <map>
#include <string>
#include <vector>

class FakeTextMeasurer : public ITextMeasurer
{
  public:
    struct Call
    {
        std::string text;
        int fontStyle;
        float emPixels;
    };

    // Objects measure at 8 pixels per grid unit, so the pixel width is 8 x the grid width
    // (exact in binary floating point, as is the object's x 0.125 back).
    void SetGridWidth(const std::string& text, float gridWidth) { m_pixels[text] = gridWidth * 8; }

    Gdiplus::SizeF MeasureText(const CString& text, int fontStyle, float emPixels) override
    {
        m_calls.push_back(Call{text.Str(), fontStyle, emPixels});
        auto it = m_pixels.find(text.Str());
        float width = it != m_pixels.end() ? it->second : 0.5f * emPixels * text.GetLength();
        return Gdiplus::SizeF(width, emPixels);
    }

    const std::vector<Call>& Calls() const { return m_calls; }

  private:
    std::map<std::string, float> m_pixels;
    std::vector<Call> m_calls;
};

// A factory for SetTextMeasurerFactory that counts the measurers it makes.
inline int g_fakeMeasurersMade = 0;
inline std::unique_ptr<ITextMeasurer> MakeCountedFakeMeasurer()
{
    ++g_fakeMeasurersMade;
    return std::make_unique<FakeTextMeasurer>();
}
