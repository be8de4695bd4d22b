// The buttons of the connector popup and the small vector icons inside them: one button per
// connector type offered (its type's glyph, faded by state) and the five command buttons (add,
// delete, rename, move up, move down), each with an outline icon whose grey follows the
// button's state. Every button lays its icon out when its rectangle is set; the command icons
// are centred and take a share of the button that leaves room for the background.
#pragma once

#include "gui/CGOButton.h"

#include <memory>

namespace Gdiplus
{
class Bitmap;
}

// The glyph of a connector type, drawn through a bitmap of the destination's size that is
// kept until that size changes; faded by an opacity and a desaturation.
class CGOConnectorIcon : public CGraphicsObj
{
  public:
    CGOConnectorIcon(int typeId, const Gdiplus::RectF& rect, bool visible);
    ~CGOConnectorIcon() override;
    int GetKind() const override { return kGOKindConnectorIcon; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
    void SetFade(float opacity, float desaturation);
    float GetOpacity() const { return m_opacity; }
    float GetDesaturation() const { return m_desaturation; }
    const Gdiplus::Bitmap* GetBitmap() const { return m_pBitmap.get(); }
    int GetTypeId() const { return m_typeId; }

  private:
    int m_typeId;
    std::unique_ptr<Gdiplus::Bitmap> m_pBitmap;
    float m_opacity = 1.0f;
    float m_desaturation = 0.0f;
};

// A command icon: lines in its outline colour.
class CGOOutlineIcon : public CGraphicsObj
{
  public:
    CGOOutlineIcon(const Gdiplus::RectF& rect, Gdiplus::ARGB colour) : CGraphicsObj(rect)
    {
        m_colour = colour;
    }
};

// A triangle pointing up (direction 0) or down (1), filled when the fill has alpha.
class CGOMoveConnectorIcon : public CGOOutlineIcon
{
  public:
    CGOMoveConnectorIcon(int direction, const Gdiplus::RectF& rect, Gdiplus::ARGB colour);
    int GetKind() const override { return kGOKindMoveConnectorIcon; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
    Gdiplus::ARGB m_fillColour = 0x00FFFFFF;
    int m_direction;
};

// An N shape.
class CGORenameConnectorIcon : public CGOOutlineIcon
{
  public:
    using CGOOutlineIcon::CGOOutlineIcon;
    int GetKind() const override { return kGOKindRenameConnectorIcon; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
};

// A plus.
class CGOAddConnectorIcon : public CGOOutlineIcon
{
  public:
    using CGOOutlineIcon::CGOOutlineIcon;
    int GetKind() const override { return kGOKindAddConnectorIcon; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
};

// A cross.
class CGORemoveConnectorIcon : public CGOOutlineIcon
{
  public:
    using CGOOutlineIcon::CGOOutlineIcon;
    int GetKind() const override { return kGOKindRemoveConnectorIcon; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
};

// The type button: its icon fills the button less the margin; disabled (0.3, 0.33), idle
// (0.7, 0.33), hovered (0.75, 0), on (selected or pressed) (0.9, 0), on and hovered (1, 0).
class CGOIOModifierConnectorBtn : public CGOButton
{
  public:
    CGOIOModifierConnectorBtn(int connectorTypeId, const Gdiplus::RectF& rect, bool visible);
    int GetKind() const override { return kGOKindIOModifierConnectorBtn; }
    void SetRect(const Gdiplus::RectF& rect) override;
    void DrawContent(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
    int GetTypeId() const { return m_icon.GetTypeId(); }
    CGOConnectorIcon& Icon() { return m_icon; }

  private:
    CGOConnectorIcon m_icon;
    int m_reserved = 0;
};

// A command button with a centred icon of a fixed aspect (width over height): the icon's
// width is c = min(width, aspect x height), with the background share x c - 2 x margin; its
// height c / aspect; position and size rounded half away from zero. Its grey is 0xFF6E6E6E
// while pressed or selected, else 0xFF969696, with alpha 0x96 while disabled; the move icons
// are filled 0xFFE1E1E1 (0x96E1E1E1 disabled).
class CGOIOModifierCommandBtn : public CGOButton
{
  public:
    void SetRect(const Gdiplus::RectF& rect) override;
    void DrawContent(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
    CGraphicsObj& Icon() { return *m_icon; }

  protected:
    // aspect: the icon's width over its height; share: the part of that size left beside a
    // background.
    CGOIOModifierCommandBtn(const Gdiplus::RectF& rect, bool visible,
                            std::unique_ptr<CGraphicsObj> icon, float aspect, float share,
                            bool filled);

  private:
    std::unique_ptr<CGraphicsObj> m_icon;
    float m_aspect;
    float m_share;
    bool m_filled;
};

class CGOIOModifierAddBtn : public CGOIOModifierCommandBtn
{
  public:
    CGOIOModifierAddBtn(const Gdiplus::RectF& rect, bool visible);
    int GetKind() const override { return kGOKindIOModifierAddBtn; }
};

class CGOIOModifierRemoveBtn : public CGOIOModifierCommandBtn
{
  public:
    CGOIOModifierRemoveBtn(const Gdiplus::RectF& rect, bool visible);
    int GetKind() const override { return kGOKindIOModifierRemoveBtn; }
};

class CGOIOModifierRenameBtn : public CGOIOModifierCommandBtn
{
  public:
    CGOIOModifierRenameBtn(const Gdiplus::RectF& rect, bool visible);
    int GetKind() const override { return kGOKindIOModifierRenameBtn; }
};

class CGOIOModifierMoveUpBtn : public CGOIOModifierCommandBtn
{
  public:
    CGOIOModifierMoveUpBtn(const Gdiplus::RectF& rect, bool visible);
    int GetKind() const override { return kGOKindIOModifierMoveUpBtn; }
};

class CGOIOModifierMoveDownBtn : public CGOIOModifierCommandBtn
{
  public:
    CGOIOModifierMoveDownBtn(const Gdiplus::RectF& rect, bool visible);
    int GetKind() const override { return kGOKindIOModifierMoveDownBtn; }
};
