#!/usr/bin/env python3
"""Writes the seed programs of the host-call fuzz target (HostCallFuzz.cpp)
into corpus/host_calls: a page of every call kind, a clip-heavy page, an image
page and a text page, each a valid job in the target's encoding; and those of
its wide variant into corpus/host_calls_wide: a page of several call kinds in
each format of its table, jobs through the spool plug-in and with ICC
profiles. Run it again after a change of the encoding; the regression inputs
beside the seeds are kept as found."""

import os
import struct
import sys

OPS = {name: i for i, name in enumerate("""
StartJob EndJob StartPage ShowPage EndPage SetPatternResolution SetColorParameter
SetAxis SetRectangleClip ClipPath SetLineWidth SetLineCap SetLineJoin SetMiterLimit
SetLineType AdjustStroke SetFillMode SetDrawMode SetRopMode SetGraphicsMode InitClip
SetSolidColor SetHatchPattern SetMaskPattern SetRasterPattern InitPath ClosePath MovePoint
DrawPath AddLinePath AddRectanglePath AddEllipseArcPath AddEllipseChordPath
AddEllipsePiePath AddBezierPath AddRoundRectanglePath DrawLine DrawScanline DrawRectangle
DrawImageMask DrawImage DrawFont DrawCircleArc DrawEllipseArc DrawEllipseChord
DrawCirclePie DrawBezier DrawRoundRectangle DrawEllipsePie SetLogFont DrawCodeFont
DrawDataFont StartFontRegister EndFontRegister GetFontRegister SendJobHeader
SendJobTrailer SetRasterSmoothingMode SetRasterSmoothingMode2 SetClipRegion OffsetClip
SaveClip RestoreClip DrawRectangleSet""".split())}
assert len(OPS) == 64

NO, YES = 1, 0  # a flag byte: 0 answers yes to every "one in n"


class Program:
    def __init__(self, wide=False):
        self.b = bytearray()
        self.wide = wide  # the wide variant's encoding (PK_HOST_CALL_WIDE)

    def u8(self, v):
        self.b.append(v & 0xFF)

    def u16(self, v):
        self.b += struct.pack("<H", v & 0xFFFF)

    def u32(self, v):
        self.b += struct.pack("<I", v & 0xFFFFFFFF)

    def real(self, v):  # a multiple of 1/64 within the 16-bit range
        self.u8(0)
        self.u16(round(v * 64))

    def count16(self, n):  # n at most the call's "small"
        self.u8(0)
        self.u8(n)

    def size32(self, n):
        self.u8(0)
        self.u16(n)

    def code(self, first, v):
        self.u8(v - first)

    def point(self, x, y):  # IntPoint: not NULL, two small values
        self.u8(NO)
        for v in (x, y):
            self.u8(NO)
            self.u16(v + 50)

    def colour(self, r, g, b):
        self.u8(NO)
        self.b += bytes((r, g, b))

    def buffer(self, data):  # Buffer: the first bytes from the input
        self.u8(len(data))
        self.b += bytes(data)

    def op(self, name):
        self.u8(OPS[name])

    # After an image call's matrix: in the wide variant the matrix as given.
    def matrix_as_given(self):
        if self.wide:
            self.u8(YES)

    # In the wide variant a plain matrix instead: a quarter turn at a scale
    # (0 1, 1 1/2, 2 1/4, 3 1/3, 4 2, 5 1/8, 6 3; 7 one more byte: 0 4, 1 8,
    # 2 6, 3 16).
    def plain_matrix(self, turn, scale, enlargement=0):
        assert self.wide
        self.u8(NO)
        self.u8(scale << 2 | turn)
        if scale == 7:
            self.u8(enlargement)

    # The head: areas, resolutions (300 dpi), device size, output, format. In
    # the wide variant: ICC profiles (None, or a pair of profile choices and
    # the class flags' byte), the spool descriptor's kind with output 11-14,
    # the format's index in its table, and changes to the format's record: a
    # filter list of (index in the harness's filter ids, parameter) and the
    # second description's pixel format (index in its table, the render
    # format the same).
    def head(self, areas=0x03, raster=0x03, device=(3, 3), output=7, fmt=0, profiles=None,
             resolution=1, chain=1, filters=None, second_pixel=None):
        self.u8(NO)  # colour flags unchanged
        if self.wide:
            if profiles is None:
                self.u8(NO)
            else:
                self.u8(YES)
                for choice in profiles[:2]:
                    self.u8(NO)  # a profile named
                    self.u8(choice)
                self.u8(profiles[2])
        self.u8(areas)
        self.u8(raster)
        self.u8(resolution)  # output X: 1 300 dpi, 0 600
        self.u8(0)  # Y the same
        self.u8(0)  # input X the same
        self.u8(NO)  # input Y the same
        self.u8(0)
        self.u8(0)  # image resolutions the output's
        self.u8(NO)
        self.u8(device[0])
        self.u8(device[1])
        self.u8(0)  # orientation setting
        self.u8(output)  # 0-4: each page binds its own; 7: a file
        if self.wide and 11 <= output <= 14:
            self.u8(0)  # the plug-in's descriptor: a file open for writing
        self.u8(fmt)  # 0 Omba, 1 PDF RGB, 2 PDF CMYK, 3 PDF 1-bit
        self.code(0, chain)  # chain selector: 1 the first description, 2 the second
        if self.wide:
            self.record_changes(filters, second_pixel)
        self.u8(0)
        self.u8(0)  # HB_GetMemSize's arguments

    def record_changes(self, filters, second_pixel):
        if filters is None and second_pixel is None:
            self.u8(NO)  # the format's record unchanged
            return
        self.u8(YES)
        self.u16((0x1 if filters is not None else 0) | (0x40 if second_pixel is not None else 0))
        if filters is not None:
            self.u8(len(filters))
            for index, parameter in filters:
                self.u8(index)
                self.u8(YES)  # the parameter as a whole word
                self.u32(parameter)
        if second_pixel is not None:
            self.u8(second_pixel)
            self.u8(YES)  # the render format too

    def start_page(self, w=200, h=160):
        self.op("StartPage")
        self.u32(0)
        self.code(1, 2)
        for v in (w, h):
            self.u8(NO)
            self.u16(v)
        self.code(1, 1)  # orientation 1
        self.u8(NO)
        self.u8(NO)  # page sizes as the raster
        self.u8(7)  # a page's own output file (per-page binding)
        self.code(0, 0)
        self.code(0, 0)
        self.u8(YES)
        self.u8(YES)  # offsets 0
        self.code(0, 0)
        self.u8(YES)
        self.u8(YES)  # printable area the page
        self.u8(NO)
        self.u8(NO)

    def end_page(self):
        self.op("ShowPage")
        self.op("EndPage")
        self.u8(NO)

    def scanline(self, points, values):  # small int16 values, doubled by the decoding
        self.op("DrawScanline")
        self.count16(len(values))
        for v in points + values:
            self.u8(NO)
            self.u8(v)

    def solid(self, r, g, b, method=1):
        self.op("SetSolidColor")
        self.code(1, method)
        self.code(3, 4)
        self.colour(r, g, b)

    def reals_op(self, name, *values):
        self.op(name)
        for v in values:
            self.real(v)


def every_call():
    p = Program()
    p.head(fmt=1)
    p.op("StartJob"); p.code(0, 0)
    p.op("SendJobHeader"); p.size32(4); p.buffer(b"\0" * 8 + b"HEAD")
    p.op("SetPatternResolution"); p.u8(NO); p.u8(1)
    p.start_page()
    p.op("SetColorParameter"); p.u8(0)
    p.reals_op("SetAxis", 1, 0, 0, 1, 0, 0); p.u8(NO)
    p.solid(200, 30, 30)
    p.op("SetDrawMode"); p.code(1, 2)
    p.op("SetFillMode"); p.code(1, 2)
    p.reals_op("DrawRectangle", 10, 10, 60, 40); p.code(0, 1)
    p.op("SetLineWidth"); p.real(3)
    p.op("SetLineCap"); p.code(1, 2)
    p.op("SetLineJoin"); p.code(1, 3)
    p.op("SetMiterLimit"); p.real(10)
    p.op("SetLineType"); p.code(0, 6); p.real(0); p.count16(4)
    for v in (6, 3, 2, 3):
        p.real(v)
    p.op("AdjustStroke"); p.code(0, 1)
    p.op("SetGraphicsMode"); p.code(0, 1); p.code(0, 1)
    p.op("SetDrawMode"); p.code(1, 1)
    p.op("DrawLine"); p.count16(2)
    for x, y in ((70, 10), (120, 40), (170, 12)):
        p.u8(NO); p.u8(x); p.u8(NO); p.u8(y)
    p.op("SetLineType"); p.code(0, 0); p.real(0); p.count16(0); p.u8(NO)
    p.scanline((10, 50, 12, 51), (30, 40))  # refused while stroking
    p.op("SetDrawMode"); p.code(1, 2)
    p.scanline((10, 60, 12, 61), (30, 40))
    p.op("SetDrawMode"); p.code(1, 1)
    p.reals_op("DrawCircleArc", 40, 80, 20, 0, 270)
    p.reals_op("DrawEllipseArc", 100, 80, 30, 15, 45, 360)
    p.reals_op("DrawEllipseChord", 160, 80, 25, 12, 10, 200)
    p.reals_op("DrawCirclePie", 40, 130, 18, 30, 300)
    p.reals_op("DrawEllipsePie", 100, 130, 28, 14, 0, 90)
    p.reals_op("DrawRoundRectangle", 140, 110, 190, 150, 8, 6)
    p.op("DrawBezier"); p.count16(1); p.real(10); p.real(150)
    for v in (30, 100, 60, 190, 90, 140):
        p.real(v)
    p.op("SetDrawMode"); p.code(1, 2)
    p.solid(30, 160, 60)
    p.op("InitPath")
    p.reals_op("MovePoint", 20, 20)
    p.op("AddLinePath"); p.count16(3)
    for v in (60, 20, 40, 60, 20, 50):
        p.real(v)
    p.op("ClosePath")
    p.reals_op("AddRectanglePath", 80, 60)
    p.reals_op("AddEllipseArcPath", 120, 40, 10, 8, 0, 180)
    p.reals_op("AddEllipseChordPath", 150, 40, 10, 8, 0, 180)
    p.reals_op("AddEllipsePiePath", 170, 40, 10, 8, 0, 180)
    p.op("AddBezierPath"); p.count16(1)
    for v in (100, 100, 120, 140, 150, 100):
        p.real(v)
    p.reals_op("AddRoundRectanglePath", 20, 100, 70, 140, 5, 5)
    p.op("DrawPath")
    p.op("SetHatchPattern"); p.point(0, 0); p.code(1, 2); p.code(3, 4); p.code(3, 4)
    p.u8(NO); p.u8(0); p.colour(0, 0, 200); p.colour(255, 255, 255); p.code(1, 2); p.code(1, 4)
    p.reals_op("DrawRectangle", 120, 100, 190, 150); p.code(0, 0)
    p.op("SetMaskPattern"); p.point(0, 0); p.code(1, 2); p.code(3, 4); p.code(3, 3)
    p.u8(NO); p.u8(1); p.colour(120, 0, 120); p.colour(9, 0, 0); p.code(1, 1)
    p.count16(8); p.count16(8); p.buffer(bytes((0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81)))
    p.u8(NO)
    p.reals_op("DrawCirclePie", 160, 130, 20, 0, 360)
    p.op("SetRasterPattern"); p.point(0, 0); p.code(1, 2); p.code(3, 4); p.u8(NO)
    p.count16(4); p.count16(4); p.code(1, 1); p.u8(NO)
    p.buffer(bytes(range(0, 240, 5))); p.u8(NO)
    p.reals_op("DrawRectangle", 60, 100, 100, 150); p.code(0, 1)
    p.op("SetRopMode"); p.code(1, 1); p.u8(NO); p.u8(7)
    p.reals_op("DrawRectangle", 0, 0, 50, 50); p.code(0, 1)
    p.op("SetRopMode"); p.code(1, 2); p.u8(NO); p.u8(0x66)
    p.reals_op("DrawRectangle", 20, 20, 80, 80); p.code(0, 1)
    p.op("SetRopMode"); p.code(1, 1); p.u8(NO); p.u8(13)
    p.op("SetRectangleClip"); p.code(1, 1); p.point(5, 5); p.point(190, 150)
    p.op("ClipPath"); p.code(1, 1)
    p.op("InitClip")
    p.op("SaveClip")
    p.op("OffsetClip"); p.real(2); p.real(3)
    p.op("SetClipRegion"); p.code(1, 2); p.count16(4)
    for v in (10, 10, 100, 100):
        p.real(v)
    p.u8(NO)
    p.op("RestoreClip")
    p.op("DrawRectangleSet"); p.count16(4); p.count16(1); p.real(20)
    p.u8(NO); p.u8(2); p.u8(NO); p.u8(2); p.u8(NO); p.u8(6)
    for x in (10, 30, 50, 70):
        p.u8(NO); p.u16(x); p.u8(NO); p.u8(12)
    p.u8(NO)
    p.end_page()
    p.op("SendJobTrailer"); p.size32(4); p.buffer(b"\0" * 8 + b"TAIL")
    p.op("EndJob")
    return p.b


def clip_heavy():
    p = Program()
    p.head(areas=0x00, raster=0x03, fmt=0)
    p.op("StartJob"); p.code(0, 1)
    for page in range(2):
        p.start_page(180, 180)
        p.solid(20 + 100 * page, 40, 200)
        p.op("SetDrawMode"); p.code(1, 2)
        for level in range(6):
            p.op("SaveClip")
            p.op("InitPath")
            p.reals_op("AddEllipsePiePath", 90, 90, 80 - 10 * level, 60 - 8 * level, 15 * level,
                       300)
            p.op("ClipPath"); p.code(1, 1 + level % 5)
            p.op("SetRectangleClip"); p.code(1, 1 + (level + 2) % 5)
            p.point(10 * level, 5 * level); p.point(180 - 7 * level, 170 - 9 * level)
            for k in range(3):
                p.reals_op("DrawEllipsePie", 30 + 40 * k, 40 + 20 * level, 25, 15, 0, 360)
        p.op("SetClipRegion"); p.code(1, 3); p.count16(8)
        for v in (0, 0, 90, 90, 60, 60, 170, 170):
            p.real(v)
        p.u8(NO)
        p.reals_op("DrawRectangle", 0, 0, 180, 180); p.code(0, 1)
        for level in range(6):
            p.op("RestoreClip")
        p.op("InitClip")
        p.end_page()
    p.op("EndJob")
    return p.b


def image_page():
    p = Program()
    p.head(areas=0x01, raster=0x03, fmt=2, output=0)
    p.op("StartJob"); p.code(0, 0)
    p.op("SetRasterSmoothingMode"); p.code(0, 1); p.u8(0x35)
    p.start_page(240, 200)
    # An 8 x 6 RGB image, 8 bits, scaled up.
    w, h = 8, 6
    rgb = bytes((x * 30 + y * 7) & 0xFF for y in range(h) for x in range(w * 3))
    p.op("DrawImage")
    for v in (10, 10, 12, 0, 0, 12, 0, 0):
        p.real(v)
    p.matrix_as_given()
    p.count16(w); p.count16(h)
    p.u8(NO); p.u8(0)  # no mask
    p.u8(NO); p.u8(1)  # image
    p.u8(NO); p.u8(0)  # polarity
    p.u8(NO); p.u8(1)  # colour space 4
    p.u8(8)  # colorDepth
    p.u8(NO); p.u8(2)  # depth 8
    p.code(1, 1); p.u8(NO)  # order 1, compression 1
    p.u8(NO)  # imageSize as the geometry needs
    p.u8(NO)  # maskSize likewise
    p.count16(0)  # palette entries
    p.u8(NO)  # palette bytes: entries * 3
    p.u8(NO)  # not from a file
    p.buffer(rgb[:255])
    p.buffer(b"")  # the mask's bytes (no palette bytes: none stated)
    p.u8(NO); p.u8(NO); p.u8(NO)  # pointers given
    # A 16 x 16 palette image of 4 bits with a mask.
    p.op("DrawImage")
    for v in (120, 20, 5, 0, 0, 5, 0, 0):
        p.real(v)
    p.matrix_as_given()
    p.count16(16); p.count16(16)
    p.u8(NO); p.u8(1)  # mask
    p.u8(NO); p.u8(1)  # image
    p.u8(NO); p.u8(1)
    p.u8(NO); p.u8(2)  # colour space 10
    p.u8(4)
    p.u8(NO); p.u8(1)  # depth 4
    p.code(1, 1); p.u8(NO)
    p.u8(NO); p.u8(NO)
    p.count16(16)
    p.u8(NO)
    p.u8(NO)
    p.buffer(bytes(range(128)))
    p.buffer(bytes((0xF0, 0x0F) * 16))
    p.buffer(bytes(range(0, 240, 5)))
    p.u8(NO); p.u8(NO); p.u8(NO)
    # An image mask and a glyph bitmap.
    p.solid(10, 10, 10)
    p.op("DrawImageMask")
    for v in (20, 120, 4, 0, 0, 4, 0, 0):
        p.real(v)
    p.matrix_as_given()
    p.count16(16); p.count16(8); p.u8(NO); p.u8(1); p.u8(NO)
    p.buffer(bytes((0xAA, 0x55) * 8)); p.u8(NO)
    p.op("DrawFont"); p.point(150, 150); p.real(0); p.real(-8); p.count16(8); p.count16(8)
    p.u8(NO); p.buffer(bytes(18) + bytes((0x18, 0x3C, 0x7E, 0xFF, 0x18, 0x18, 0x18, 0x18)))
    p.end_page()
    p.op("EndJob")
    return p.b


def text_page():
    p = Program()
    p.head(fmt=0, output=0)
    p.op("StartJob"); p.code(0, 0)
    p.start_page(300, 120)
    p.solid(0, 0, 0)
    for escapement, text in ((0, b"Hello"), (900, b"Up"), (300, b"Tilt")):
        p.op("SetLogFont")
        p.u8(NO); p.u8(0xEE)  # height -18
        p.u8(NO); p.u8(0)
        p.u8(NO); p.u16(escapement); p.u8(NO)
        p.u8(YES)  # orientation as escapement
        p.u8(YES)  # weight 400
        for _ in range(8):
            p.u8(YES)  # bytes 0
        p.u8(0)  # face "DejaVu Sans Mono"
        p.u8(NO)  # its length
        p.buffer(b"")
        p.u8(1); p.u8(0); p.u8(0xFF)  # value1, value2, result
        p.u8(NO)  # face name given
        p.op("DrawCodeFont")
        p.real(20 + escapement / 10); p.real(60)
        p.code(1, 2)
        p.count16(len(text))
        for _ in text:
            p.real(10)
        p.count16(len(text))
        p.buffer(text)
        for _ in text:
            p.u8(YES)  # the bytes as given
        p.u8(NO); p.u8(1)  # type 1
        p.u16(0)  # alignment
        p.code(1, 1); p.code(3, 4)
        p.colour(250, 230, 120)
        p.u8(NO); p.u8(0)
        for _ in range(4):
            p.u8(YES)
        p.u8(NO)
    p.op("StartFontRegister")
    p.op("DrawDataFont"); p.real(200); p.real(60); p.u32(101)
    glyph = bytearray(22)
    glyph[0] = 2
    struct.pack_into("<iffHHB", glyph, 4, 1, -4.0, -8.0, 8, 8, 1)
    p.u8(8)  # 22 + 8 bytes: the head and its rows
    p.b += glyph + b"\xff" * 8
    p.u8(NO); p.u8(1)  # kind 2
    p.u8(NO)  # the record given
    p.op("GetFontRegister"); p.u8(NO); p.u8(NO)
    p.op("EndFontRegister")
    p.end_page()
    p.op("EndJob")
    return p.b


def rop_idioms():
    # Drivers' raster-operation idioms: XOR a rectangle, AND a black disc, XOR
    # the rectangle again, in three places; the engine redraws them as copy.
    p = Program()
    p.head(areas=0x03, raster=0x03, fmt=0)
    p.op("StartJob"); p.code(0, 1)
    p.start_page(200, 160)
    p.op("SetDrawMode"); p.code(1, 2)

    def rop(code):
        p.op("SetRopMode"); p.code(1, 1); p.u8(NO); p.u8(code)

    for k in range(3):
        x = 10 + 60 * k
        p.solid(220, 40 + 60 * k, 40)
        rop(7)
        p.reals_op("DrawRectangle", x, 10, x + 50, 70); p.code(0, 1)
        rop(9)
        p.solid(0, 0, 0)
        p.reals_op("DrawEllipsePie", x + 25, 40, 18, 14, 0, 360)
        rop(7)
        p.solid(220, 40 + 60 * k, 40)
        p.reals_op("DrawRectangle", x, 10, x + 50, 70); p.code(0, 1)
    rop(13)
    p.end_page()
    p.op("EndJob")
    return p.b


# The wide variant's formats, in the order of its table (HostCallFuzz.cpp).
WIDE_FORMATS = """pdf pdf-cmyk pdf-1bit bmp spandump omba omba-sep qpd volmira mirol omba2
qseg2 vantor kvr-fax sink8-ferlin sink8 vantor1 vantor1-trap vantor-gray vantor-screened
vantor-filters kvr-trim pdf-trap omba-trap qpd-gray spandump-cmyk qseg2-gray vantor-trap
omba-sep-1bit bmp-tagged mirol-omba omba2-planes volmira-gray""".split()


def several_kinds(fmt, output=7, profiles=None, pages=1, smoothing=False, **record):
    """A job of the wide variant: pages of fills, strokes, paths, a hatch,
    images under plain matrices (with smoothing: enlarged 4 and 8 times, a
    source pixel over that many device pixels, the raster smoothing on), a
    glyph and text. record: the head's chain and changes of the format's
    record."""
    p = Program(wide=True)
    # 600 dpi (QPD's), output and raster areas of 4 MiB (the plane formatters'
    # and device sinks'), pages taller than the fax cut.
    p.head(areas=0x1B, raster=4, fmt=fmt, output=output, profiles=profiles, resolution=0,
           **record)
    if smoothing:
        p.op("SetRasterSmoothingMode"); p.code(0, 2); p.u8(0x35)
    p.op("StartJob"); p.code(0, 0)
    for page in range(pages):
        p.start_page(200, 300)
        p.op("SetDrawMode"); p.code(1, 2)
        p.solid(200, 40 + 80 * page, 30)
        p.reals_op("DrawRectangle", 10, 10, 90, 60); p.code(0, 1)
        p.solid(20, 30, 180)
        p.reals_op("DrawEllipsePie", 140, 40, 40, 25, 0, 360)
        p.op("SetDrawMode"); p.code(1, 1)
        p.op("SetLineWidth"); p.real(4)
        p.solid(0, 0, 0)
        p.op("DrawLine"); p.count16(2)
        for x, y in ((10, 80), (100, 120), (190, 78)):
            p.u8(NO); p.u8(x); p.u8(NO); p.u8(y)
        p.op("SetDrawMode"); p.code(1, 2)
        p.op("InitPath")
        p.reals_op("MovePoint", 20, 100)
        p.op("AddBezierPath"); p.count16(1)
        for v in (40, 150, 80, 150, 100, 100):
            p.real(v)
        p.op("ClosePath")
        p.solid(60, 170, 60)
        p.op("DrawPath")
        p.op("SetHatchPattern"); p.point(0, 0); p.code(1, 2); p.code(3, 4); p.code(3, 4)
        p.u8(NO); p.u8(0); p.colour(0, 0, 200); p.colour(255, 255, 255); p.code(1, 2)
        p.code(1, 3)
        p.reals_op("DrawRectangle", 120, 90, 190, 150); p.code(0, 0)
        # A 6 x 4 RGB image doubled and turned a quarter, a gray one at its size.
        w, h = 6, 4
        rgb = bytes((x * 40 + y * 50) & 0xFF for y in range(h) for x in range(w * 3))
        matrices = ((0, 2, 0), (1, 5, 0)) if smoothing else ((1, 1, 0), (0, 0, 0))
        for (turn, scale, enlargement), (x, y) in zip(matrices, ((30, 20), (150, 110))):
            p.op("DrawImage")
            for v in (x, y, 0, 0, 0, 0, 0, 0):
                p.real(v)
            p.plain_matrix(turn, scale, enlargement)
            p.count16(w); p.count16(h)
            p.u8(NO); p.u8(0)  # no mask
            p.u8(NO); p.u8(1)  # image
            p.u8(NO); p.u8(0)  # polarity
            p.u8(NO); p.u8(1)  # colour space 4
            p.u8(8)
            p.u8(NO); p.u8(2)  # depth 8
            p.code(1, 1); p.u8(NO)
            p.u8(NO); p.u8(NO)
            p.count16(0)
            p.u8(NO)
            p.u8(NO)
            p.buffer(rgb)
            p.buffer(b"")
            p.u8(NO); p.u8(NO); p.u8(NO)
        p.op("DrawImageMask")
        for v in (60, 130, 0, 0, 0, 0, 0, 0):
            p.real(v)
        p.plain_matrix(0, 2)
        p.count16(16); p.count16(8); p.u8(NO); p.u8(1); p.u8(NO)
        p.buffer(bytes((0xC3, 0x3C) * 8)); p.u8(NO)
        p.op("DrawFont"); p.point(170, 20); p.real(0); p.real(-8); p.count16(8); p.count16(8)
        p.u8(NO); p.buffer(bytes(18) + bytes((0x18, 0x3C, 0x7E, 0xFF, 0x18, 0x18, 0x18, 0x18)))
        p.op("SetLogFont")
        p.u8(NO); p.u8(0xF0)
        p.u8(NO); p.u8(0)
        p.u8(NO); p.u16(0); p.u8(NO)
        p.u8(YES)
        p.u8(NO); p.u32(700)  # bold
        for _ in range(8):
            p.u8(YES)
        p.u8(1)  # "DejaVu Sans"
        p.u8(NO)
        p.buffer(b"")
        p.u8(1); p.u8(0); p.u8(0xFF)
        p.u8(NO)
        p.op("DrawCodeFont")
        p.real(20); p.real(150)
        p.code(1, 2)
        p.count16(3)
        for _ in range(3):
            p.real(12)
        p.count16(3)
        p.buffer(b"Abc")
        for _ in range(3):
            p.u8(YES)
        p.u8(NO); p.u8(1)
        p.u16(0)
        p.code(1, 1); p.code(3, 4)
        p.colour(250, 230, 120)
        p.u8(NO); p.u8(0)
        for _ in range(4):
            p.u8(YES)
        p.u8(NO)
        p.end_page()
    p.op("EndJob")
    return p.b


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "corpus", "host_calls")
    os.makedirs(out, exist_ok=True)
    for name, make in (("seed_every_call", every_call), ("seed_clip_heavy", clip_heavy),
                       ("seed_image_page", image_page), ("seed_text_page", text_page),
                       ("seed_rop_idioms", rop_idioms)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(make())
    wide = os.path.join(here, "corpus", "host_calls_wide")
    os.makedirs(wide, exist_ok=True)
    seeds = [("seed_%s" % name.replace("-", "_"), several_kinds(i))
             for i, name in enumerate(WIDE_FORMATS)]
    # Two pages through the spool plug-in; sRGB for solids and runs of every
    # class, then a profile cut short (refused: the classes go without).
    seeds.append(("seed_spool_pdf", several_kinds(0, output=11, pages=2)))
    seeds.append(("seed_spool_vantor", several_kinds(12, output=12)))
    seeds.append(("seed_icc_srgb", several_kinds(1, profiles=(0, 6, 0x3F))))
    seeds.append(("seed_icc_broken", several_kinds(0, profiles=(9, 12, 0x15))))
    seeds.append(("seed_per_page_omba2", several_kinds(10, output=0, pages=2)))
    seeds.append(("seed_smoothing_pdf", several_kinds(0, smoothing=True)))
    # The Vantor sink's tone filters on the second description, black the
    # first byte of a pixel: trapping, edge enhancement (the sample library's
    # table 1), the digital filter (tables 2 and 1).
    filter_index = {0x3001: 7, 0x3002: 8, 0x3004: 10}  # in the harness's filter ids
    seeds.append(("seed_device_filters", several_kinds(
        WIDE_FORMATS.index("vantor"), chain=2, second_pixel=2,
        filters=[(filter_index[0x3001], 0), (filter_index[0x3002], 1),
                 (filter_index[0x3004], 0x0201)])))
    # The same by the page kind (the second description), the edge table with
    # the minimum test (2), the digital filter's taps the other way round.
    seeds.append(("seed_device_filters_2", several_kinds(
        WIDE_FORMATS.index("vantor"), chain=0, second_pixel=2,
        filters=[(filter_index[0x3001], 0), (filter_index[0x3002], 2),
                 (filter_index[0x3004], 0x0102)])))
    for name, data in seeds:
        with open(os.path.join(wide, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
