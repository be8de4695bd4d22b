// The SVG component: keeps the text of an SVG file (at most 1 MiB) in the schematic, parses it
// into the picture model of gui/SvgImage.h when first needed and draws the shapes into a
// bitmap of the chosen size, fitted, centred or keeping the aspect as the layout words ask.
// The bitmap is a cache: a change of size or layout drops it, and the next pull draws again.
#pragma once

#include "components/strings/StringComponent.h"
#include "gui/SvgImage.h"

#include <memory>
#include <vector>

class CInstSvg : public CInst
{
    KESTRUNE_STRING_COMPONENT(CInstSvg, CInst)
    ~CInstSvg() override;
    CInstSvg(const CInstSvg&) = delete;
    CInstSvg& operator=(const CInstSvg&) = delete;

    // The most bytes of a file that are read.
    static constexpr int32_t kMaxSvgBytes = 0x100000;
    // A side of the bitmap beyond this many pixels is refused: the bitmap has no pixels.
    static constexpr float kMaxSvgSide = 16384;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t stamp, int outIndex) override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, int16_t version) override;

    // The image of the bytes when its width and height are both above 0.
    static std::unique_ptr<SvgImage> ParseSvgText(const char* bytes, int length);
    void Render(const SvgImage& image);
    void DrawShapes(const SvgImage& image, float width, float height, float tx, float ty, float sx,
                    float sy, float strokeScale);

    Gdiplus::Bitmap* m_pRendered = nullptr; // owned; null: drawn at the next pull
    std::vector<char> m_text;               // the file's bytes and one zero byte
    std::unique_ptr<SvgImage> m_pImage;     // null until parsed

  private:
    void Load();
    void DropRendered();
};
