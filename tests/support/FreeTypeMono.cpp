/*
 * Draws glyph outlines as 1-bit bitmaps with FreeType. FreeTypeMono_Char loads a character, turns
 * it by the matrix when one is given, and passes it to FreeTypeMono_Render. That function fits a
 * whole-pixel box around the outline's control box, moves the outline to the box's corner, and
 * draws it into bits, a buffer the glyph owns.
 */
#include "support/FreeTypeMono.h"

FreeTypeMonoGlyph FreeTypeMono_Render(FT_Library library, FT_Outline* outline) {
  FT_BBox box;
  FT_Outline_Get_CBox(outline, &box);
  FreeTypeMonoGlyph g;
  // The coordinates are 26.6 fixed point: minima are floored and maxima rounded up. For example,
  // xMax 130 gives (130 + 63) >> 6 = 3.
  g.x0 = static_cast<int32_t>(box.xMin >> 6);
  g.y0 = static_cast<int32_t>(box.yMin >> 6);
  g.x1 = static_cast<int32_t>((box.xMax + 63) >> 6);
  g.y1 = static_cast<int32_t>((box.yMax + 63) >> 6);
  // Each row is padded to whole 32-bit words: a width of 33 gives a pitch of 8 bytes.
  g.pitch = (g.width() + 31) / 32 * 4;
  g.bits.assign(static_cast<size_t>(g.pitch) * g.height(), 0);
  FT_Outline_Translate(outline, -static_cast<FT_Pos>(g.x0) * 64, -static_cast<FT_Pos>(g.y0) * 64);
  FT_Bitmap target{};
  target.rows = static_cast<unsigned>(g.height());
  target.width = static_cast<unsigned>(g.width());
  target.pitch = g.pitch;
  target.buffer = g.bits.data();
  target.pixel_mode = FT_PIXEL_MODE_MONO;
  target.num_grays = 2;
  FT_Outline_Get_Bitmap(library, outline, &target);
  return g;
}

FreeTypeMonoGlyph FreeTypeMono_Char(FT_Face face, unsigned code, FT_Int32 loadFlags,
                                    const FT_Matrix* matrix) {
  // A failed load gives an empty glyph with a zero box and no bits.
  if (FT_Load_Char(face, code, loadFlags) != 0) return {};
  FT_Outline& o = face->glyph->outline;
  if (matrix != nullptr) FT_Outline_Transform(&o, matrix);
  return FreeTypeMono_Render(face->glyph->library, &o);
}
