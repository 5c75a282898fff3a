#!/usr/bin/python3
"""Writes a tiny TFLite model with the operator kinds the converter must handle at their edges:
a stride-2 SAME convolution with fp16 weights behind DEQUANTIZE (its padding falls one pixel
short at the start), the custom transposed convolution with bias, and a logistic.

  make_tiny_tflite.py OUT.tflite
"""
import struct
import sys

import numpy as np


class Builder:
    """Lays a flatbuffer out front to back: each object before the objects it refers to."""

    def __init__(self):
        self.buf = bytearray()

    def align(self, n=4):
        while len(self.buf) % n:
            self.buf.append(0)

    def u32_at(self, pos, value):
        struct.pack_into("<I", self.buf, pos, value)

    def table(self, fields):
        """fields: list of (index, fmt, value) for scalars or (index, "ref", emit) for objects."""
        count = max(i for i, _, _ in fields) + 1
        layout, size = [], 4
        for i, fmt, value in sorted(fields):
            width = 4 if fmt == "ref" else struct.calcsize("<" + fmt)
            size = (size + width - 1) // width * width
            layout.append((i, fmt, value, size))
            size += width
        self.align()
        vtable = len(self.buf)
        offsets = [0] * count
        for i, _, _, off in layout:
            offsets[i] = off
        self.buf += struct.pack("<HH%dH" % count, 4 + 2 * count, size, *offsets)
        self.align()
        table = len(self.buf)
        self.buf += bytes(size)
        struct.pack_into("<i", self.buf, table, table - vtable)
        for i, fmt, value, off in layout:
            if fmt != "ref":
                struct.pack_into("<" + fmt, self.buf, table + off, value)
        for i, fmt, emit, off in layout:
            if fmt == "ref":
                target = emit()
                self.u32_at(table + off, target - (table + off))
        return table

    def vector(self, fmt, values):
        self.align()
        pos = len(self.buf)
        self.buf += struct.pack("<I", len(values)) + struct.pack("<%d%s" % (len(values), fmt), *values)
        return pos

    def bytes_vector(self, data):
        self.align()
        pos = len(self.buf)
        self.buf += struct.pack("<I", len(data)) + data
        return pos

    def _string(self, text):
        self.align()
        pos = len(self.buf)
        data = text.encode()
        self.buf += struct.pack("<I", len(data)) + data + b"\0"
        return pos

    def tables(self, emitters):
        self.align()
        pos = len(self.buf)
        self.buf += struct.pack("<I", len(emitters)) + bytes(4 * len(emitters))
        for k, emit in enumerate(emitters):
            slot = pos + 4 + 4 * k
            target = emit()
            self.u32_at(slot, target - slot)
        return pos


def main():
    rng = np.random.default_rng(3)
    conv_w = (rng.standard_normal((2, 3, 3, 3)) * 0.5).astype(np.float16)
    conv_b = np.array([0.1, -0.2], np.float32)
    tconv_w = (rng.standard_normal((1, 2, 2, 2)) * 0.5).astype(np.float32)
    tconv_b = np.array([0.05], np.float32)
    # (shape, type, buffer, name); type 0 float32, 1 float16
    tensors = [([1, 4, 4, 3], 0, 0, "input"),
               ([2, 3, 3, 3], 1, 1, "conv_w_fp16"),
               ([2, 3, 3, 3], 0, 0, "conv_w"),
               ([2], 0, 2, "conv_b"),
               ([1, 2, 2, 2], 0, 0, "conv_out"),
               ([1, 2, 2, 2], 0, 3, "tconv_w"),
               ([1], 0, 4, "tconv_b"),
               ([1, 4, 4, 1], 0, 0, "tconv_out"),
               ([1, 4, 4, 1], 0, 0, "output")]
    buffers = [b"", conv_w.tobytes(), conv_b.tobytes(), tconv_w.tobytes(), tconv_b.tobytes()]
    codes = [(6, None), (3, None), (32, "Convolution2DTransposeBias"), (14, None)]
    # (opcode, inputs, outputs, options fields or None, custom bytes)
    conv_options = [(0, "b", 0), (1, "i", 2), (2, "i", 2), (3, "b", 1)]  # SAME, stride 2, ReLU
    ops = [(0, [1], [2], None, None, 0),
           (1, [0, 2, 3], [4], conv_options, None, 1),
           (2, [4, 5, 6], [7], None, struct.pack("<3i", 1, 2, 2), 0),
           (3, [7], [8], None, None, 0)]

    b = Builder()
    b.buf += bytes(8)
    b.buf[4:8] = b"TFL3"

    def tensor(t):
        shape, ttype, buf, name = t
        return lambda: b.table([(0, "ref", lambda: b.vector("i", shape)), (1, "b", ttype),
                                (2, "I", buf), (3, "ref", lambda: b._string(name))])

    def operator(o):
        code, ins, outs, options, custom, options_type = o
        fields = [(0, "I", code), (1, "ref", lambda: b.vector("i", ins)),
                  (2, "ref", lambda: b.vector("i", outs))]
        if options:
            fields += [(3, "B", options_type), (4, "ref", lambda: b.table(options))]
        if custom:
            fields += [(5, "ref", lambda: b.bytes_vector(custom))]
        return lambda: b.table(fields)

    def opcode(c):
        code, name = c
        fields = [(0, "b", min(code, 127)), (2, "i", 1), (3, "i", code)]
        if name:
            fields.append((1, "ref", lambda: b._string(name)))
        return lambda: b.table(fields)

    def subgraph():
        return b.table([(0, "ref", lambda: b.tables([tensor(t) for t in tensors])),
                        (1, "ref", lambda: b.vector("i", [0])),
                        (2, "ref", lambda: b.vector("i", [8])),
                        (3, "ref", lambda: b.tables([operator(o) for o in ops]))])

    def buffer(data):
        return lambda: b.table([(0, "ref", lambda: b.bytes_vector(data))] if data else [(1, "Q", 0)])

    def model():
        return b.table([(0, "I", 3), (1, "ref", lambda: b.tables([opcode(c) for c in codes])),
                        (2, "ref", lambda: b.tables([subgraph])),
                        (4, "ref", lambda: b.tables([buffer(d) for d in buffers]))])

    root = model()
    b.u32_at(0, root)
    open(sys.argv[1], "wb").write(bytes(b.buf))


if __name__ == "__main__":
    main()
